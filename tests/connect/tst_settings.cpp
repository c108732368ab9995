/*
 * Tests the name=value settings list and the settings file without opening any window. Data-driven
 * cases pin down the integer grammar, how names are matched and how duplicates behave, how
 * setValue rewrites, appends and removes lines, and how raw bytes are decoded into lines. Two file
 * tests write real files into temporary folders and check the bytes, the permission bits and the
 * folder contents afterwards. The helpers in the anonymous namespace call POSIX directly, so the
 * link test can read modes and link text exactly as the system stores them.
 */
#include "connect/SettingsFile.h"
#include "platform/NameValueList.h"
#include "support/FolderEvents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the permission bits of `path`, or -1 when stat fails, so a test can compare against an
// exact octal mode such as 0600.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask keeps the permission and setuid/setgid/sticky bits and drops the file-type bits, so
    // a regular file written 0600 compares equal to 0600.
    return int(st.st_mode & 07777);
}

// What a symbolic link holds, as it holds it.
QString linkText(const QString &link)
{
    char text[4096];
    // readlink writes no terminating null, so the text is built from exactly the n bytes it
    // returns.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), text, sizeof(text));
    return n < 0 ? QString() : QFile::decodeName(QByteArray(text, n));
}

// Creates `link` holding `to` exactly as written, relative or absolute; the target does not have
// to exist, which is what the "to a file not made yet" case needs. Returns true on success.
bool makeLink(const QString &to, const QString &link)
{
    return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()) == 0;
}

// Every name under `root`, links that lead nowhere included, from `root`.
QStringList namesUnder(const QString &root)
{
    QStringList names;
    // Files without Dirs keeps folder names out of the listing, so only files and links are
    // counted.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    // Sorted so the comparison with the expected list does not depend on the order in which the
    // directory is walked.
    names.sort();
    return names;
}

} // namespace

// The settings list and its file, without any window.
class tst_Settings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives text and the integer read from it with a default of -1. Blanks and a sign may
    // lead, "$" or "0x" selects hex, and nothing may trail. For example "$1F" gives 31, while
    // "2147483648", one past the int maximum, falls back to -1.
    void integerRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1 is the reader's default here
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("leading blanks and sign") << "  -7" << -7;
        QTest::newRow("plus sign") << "+8" << 8;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("0x hex") << "0x10" << 16;
        QTest::newRow("trailing letter") << "12a" << -1;
        QTest::newRow("trailing blank") << "12 " << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("sign only") << "-" << -1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // Written as -2147483647 - 1 because 2147483648 does not fit in an int, so negating that
        // literal would not give an int.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("beyond 32 bits") << "2147483648" << -1;
        QTest::newRow("far beyond") << "99999999999999999999" << -1;
        QTest::newRow("hex without digits") << "$" << -1;
    }
    void integerRule()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        NameValueList list;
        // The line is appended raw, so blanks and signs reach the integer reader exactly as they
        // are typed.
        list.append(QStringLiteral("auth.id=") + text);
        QCOMPARE(list.integer(QStringLiteral("auth.id"), -1), expected);
    }

    // The name is everything before the first '=' and the value is everything after it, with
    // blanks kept. So "server.port = 3307" is stored under "server.port " with the value " 3307",
    // and a lookup of "server.port" finds nothing and yields an empty string.
    void namesAndValues_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around equals belong to name and value")
            << QStringList{"server.port = 3307"} << "server.port"
            << "";
        QTest::newRow("blank-named key found as written")
            << QStringList{"server.port = 3307"} << "server.port "
            << " 3307";
        QTest::newRow("capitals") << QStringList{"SERVER.IP=db1"} << "server.ip"
                                  << "db1";
        QTest::newRow("first of two wins") << QStringList{"a=1", "A=2"} << "a"
                                           << "1";
        QTest::newRow("value holds equals")
            << QStringList{"server.password=a=b"} << "server.password"
            << "a=b";
        QTest::newRow("line without equals") << QStringList{"junk"} << "junk"
                                             << "";
    }
    void namesAndValues()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(NameValueList(lines).value(key), value);
    }

    void writingKeys()
    {
        // The third line is stored under "server.port " with a trailing blank, which matters for
        // the integer check at the end.
        NameValueList list(QStringList{"SERVER.IP=old", "x=1", "server.port = 3307"});
        list.setValue(QStringLiteral("server.ip"), QStringLiteral("new"));
        list.setValue(QStringLiteral("y"), QStringLiteral("2"));
        list.setValue(QStringLiteral("x"), QString()); // an empty value removes the key
        list.setValue(QStringLiteral("missing"), QString());
        // The replaced key keeps its place but takes the spelling it was set with. "x" is removed,
        // "y" is appended at the end, and removing "missing" changes nothing.
        QCOMPARE(list.lines(), (QStringList{"server.ip=new", "server.port = 3307", "y=2"}));
        // The stored name carries a trailing blank, so no "server.port" key exists and the default
        // 3306 comes back.
        QCOMPARE(list.integer(QStringLiteral("server.port"), 3306), 3306);
    }

    // The cases cover UTF-8 with and without a mark, and UTF-16 in either byte order chosen by its
    // mark. They also cover LF, CRLF and bare CR line ends. A final line end adds no empty line,
    // but two CRs in a row do.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("utf8 without mark, LF")
            << QByteArray("a=1\nб=2\n") << QStringList{"a=1", "б=2"};
        QTest::newRow("utf8 with mark, CRLF, no final end") << QByteArray("\xEF\xBB\xBF"
                                                                          "a=1\r\nb=2")
                                                            << QStringList{"a=1", "b=2"};
        QTest::newRow("CR only and an empty line")
            << QByteArray("a=1\r\rb=2\r") << QStringList{"a=1", "", "b=2"};
        const QString text = QStringLiteral("server.ip=сервер\r\nauth.id=5\r\n");
        QByteArray le("\xFF\xFE");
        QByteArray be("\xFE\xFF");
        // The UTF-16 bytes are built by hand, one code unit at a time: low byte first after FF FE,
        // high byte first after FE FF. The Cyrillic letters each fit in one unit.
        for (const QChar c : text) {
            le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        }
        QTest::newRow("utf16 le") << le << QStringList{"server.ip=сервер", "auth.id=5"};
        QTest::newRow("utf16 be") << be << QStringList{"server.ip=сервер", "auth.id=5"};
        QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << QStringList{};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(SettingsFile::decode(bytes), lines);
    }

    // The writer puts a UTF-8 mark first and ends every line with LF. It strips group and other
    // bits even from a file that already had them. An empty list still writes the mark.
    void writingTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmo.ini"));
        // An older file readable by everybody must not stay so: it holds a password.
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("server.password=old\n");
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadOther | QFileDevice::ReadGroup);
        }
        QVERIFY(SettingsFile::write(
            path, {QStringLiteral("server.ip=сервер"), QStringLiteral("server.password=секрет")}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                            "server.ip=сервер\nserver.password=секрет\n"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                       QFileDevice::WriteOther | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());

        QVERIFY(SettingsFile::write(path, {}));
        // The file is closed and reopened by path, so the read sees whatever file now sits at that
        // path rather than the one the earlier handle opened.
        file.seek(0);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF"));

        // A save into a folder that is gone fails and leaves nothing behind.
        QVERIFY(!SettingsFile::write(dir.filePath(QStringLiteral("gone/velmo.ini")), {"a=1"}));
        // An empty path fails as well, instead of writing somewhere else.
        QVERIFY(!SettingsFile::write(QString(), {"a=1"}));
    }

    // Settings kept with one's other dotfiles: the file of the settings folder
    // is a symbolic link. The save goes through the link to the file it leads
    // to, made beside that file (the one step that replaces it works within a
    // folder), owner-only from the moment it exists; the link stays as it was.
    // "@" stands for the folder that holds the folders settings, links and dotfiles.
    void writingThroughALink_data()
    {
        // Before use, "@" is replaced with the temporary root, which makes that link absolute;
        // every other target is relative to the folder the link lives in.
        QTest::addColumn<QString>("linkTo");       // what settings/velmo.ini holds
        QTest::addColumn<QString>("secondLinkTo"); // what links/velmo.ini holds, if made
        QTest::addColumn<QString>("target");       // the file written, from "@"
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("beside the link")
            << "velmo-kept.ini" << QString() << "settings/velmo-kept.ini" << true;
        QTest::newRow("in another folder")
            << "@/dotfiles/velmo.ini" << QString() << "dotfiles/velmo.ini" << true;
        QTest::newRow("in another folder, named from the link's")
            << "../dotfiles/velmo.ini" << QString() << "dotfiles/velmo.ini" << true;
        // The chain is settings/velmo.ini to links/velmo.ini, and from there "../dotfiles"
        // resolves against links/, so the file written is dotfiles/velmo.ini.
        QTest::newRow("through a second link") << "@/links/velmo.ini"
                                               << "../dotfiles/velmo.ini"
                                               << "dotfiles/velmo.ini" << true;
        QTest::newRow("to a file not made yet")
            << "../dotfiles/velmo.ini" << QString() << "dotfiles/velmo.ini" << false;
    }
    void writingThroughALink()
    {
        QFETCH(QString, linkTo);
        QFETCH(QString, secondLinkTo);
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        QTemporaryDir root;
        const QDir at(root.path());
        for (const char *folder : {"settings", "links", "dotfiles"})
            QVERIFY(at.mkdir(QString::fromLatin1(folder)));
        linkTo.replace(u'@', root.path());
        const QString link = at.filePath(QStringLiteral("settings/velmo.ini"));
        QVERIFY(makeLink(linkTo, link));
        // This holds the exact listing expected under the root afterwards: the link, the target
        // and any second link, with no stray files.
        QStringList names{QStringLiteral("settings/velmo.ini"), target};
        if (!secondLinkTo.isEmpty()) {
            QVERIFY(makeLink(secondLinkTo, at.filePath(QStringLiteral("links/velmo.ini"))));
            names << QStringLiteral("links/velmo.ini");
        }
        const QString file = at.filePath(target);
        if (targetExists) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("server.password=old\n");
            // The old target starts out readable by group and others, so the later 0600 check
            // shows that the save narrowed the mode.
            QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        const QString fileFolder = QFileInfo(file).path();
        // The watchers start before the save, so they record only what the save does to each
        // folder.
        FolderEvents linkFolder(at.filePath(QStringLiteral("settings")));
        FolderEvents targetFolder(fileFolder);
        QVERIFY(linkFolder.isWatching() && targetFolder.isWatching());

        QVERIFY(SettingsFile::write(link, {QStringLiteral("server.password=new")}));

        QVERIFY(QFileInfo(link).isSymLink());
        // The link must still hold its original text, after the "@" replacement, so the save went
        // through it and did not replace it.
        QCOMPARE(linkText(link), linkTo);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("\xEF\xBB\xBFserver.password=new\n"));
        QCOMPARE(modeOf(file), 0600);
        QStringList appeared;
        QStringList changed;
        targetFolder.read(appeared, changed);
        // The target's name must appear in its folder and no in-place change may be reported,
        // which is how this test tells a new file put in place apart from the old one being
        // rewritten.
        QVERIFY2(appeared.contains(QFileInfo(file).fileName()), qPrintable(appeared.join(' ')));
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(' ')));
        // When the target sits in settings/ itself, that folder was already checked through
        // targetFolder, so the separate link-folder check only runs for other folders.
        if (fileFolder != at.filePath(QStringLiteral("settings"))) {
            appeared.clear();
            linkFolder.read(appeared, changed);
            QVERIFY2(appeared.isEmpty(), qPrintable(appeared.join(' ')));
        }
        names.sort();
        // An exact listing proves that no temporary file is left in any of the three folders.
        QCOMPARE(namesUnder(root.path()), names);
    }
};

// No windows are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
