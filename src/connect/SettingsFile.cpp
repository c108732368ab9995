#include "connect/SettingsFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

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

bool write(const QString &path, const QStringList &lines)
{
    if (path.isEmpty())
        return false;
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QSaveFile gives the new file the permissions of the one it replaces, so an
    // old file readable by others is narrowed first.
    if (QFile::exists(path))
        QFile::setPermissions(path, ownerOnly);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(encode(lines)) < 0)
        return false;
    if (!file.commit())
        return false;
    return QFile::setPermissions(path, ownerOnly);
}

} // namespace SettingsFile
