#include "connect/SettingsFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile {

QStringList decode(const QByteArray &bytes)
{
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));

    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QByteArray encode(const QStringList &lines)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += '\n';
    }
    return out;
}

bool read(const QString &path, QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = decode(file.readAll());
    return true;
}

namespace {

// The file that `path` stands for: `path` itself, or the file its symbolic
// links lead to (settings kept with one's other dotfiles), whether that file
// exists yet or not. Empty when the links go round in a circle.
QByteArray fileBehind(const QString &path)
{
    QByteArray at = QFile::encodeName(path);
    // As many links as the system itself follows in one path.
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        char text[PATH_MAX];
        const ssize_t n = ::readlink(at.constData(), text, sizeof(text));
        if (n < 0 || size_t(n) >= sizeof(text))
            return {};
        QByteArray target(text, n);
        if (!target.startsWith('/')) {
            const qsizetype slash = at.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : at.left(slash + 1));
        }
        at = target;
    }
    return {};
}

} // namespace

bool write(const QString &path, const QStringList &lines)
{
    if (path.isEmpty())
        return false;
    // A link stays a link: the file it leads to is the one replaced.
    const QString file = QFile::decodeName(fileBehind(path));
    if (file.isEmpty())
        return false;
    // The new text goes into a file of its own beside the old one, made readable
    // by its owner only as it is created, and takes the old one's place in one
    // step: at no moment is there a file of this name, or one on its way to it,
    // that others could read. A crash leaves the old file whole or the new one.
    QTemporaryFile temporary(file + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    const QByteArray bytes = encode(lines);
    if (temporary.write(bytes) != bytes.size() || !temporary.flush() ||
        ::fsync(temporary.handle()) != 0)
        return false;
    if (::rename(QFile::encodeName(temporary.fileName()).constData(),
                 QFile::encodeName(file).constData()) != 0)
        return false;
    temporary.setAutoRemove(false);
    return true;
}

bool remove(const QString &path)
{
    const QByteArray file = fileBehind(path);
    return !file.isEmpty() && (::unlink(file.constData()) == 0 || errno == ENOENT);
}

} // namespace SettingsFile
