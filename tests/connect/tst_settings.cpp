#include "connect/SettingsFile.h"
#include "platform/NameValueList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The settings list and its file, without any window.
class tst_Settings : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        list.append(QStringLiteral("auth.id=") + text);
        QCOMPARE(list.integer(QStringLiteral("auth.id"), -1), expected);
    }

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
        NameValueList list(QStringList{"SERVER.IP=old", "x=1", "server.port = 3307"});
        list.setValue(QStringLiteral("server.ip"), QStringLiteral("new"));
        list.setValue(QStringLiteral("y"), QStringLiteral("2"));
        list.setValue(QStringLiteral("x"), QString()); // an empty value removes the key
        list.setValue(QStringLiteral("missing"), QString());
        QCOMPARE(list.lines(), (QStringList{"server.ip=new", "server.port = 3307", "y=2"}));
        QCOMPARE(list.integer(QStringLiteral("server.port"), 3306), 3306);
    }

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
        file.seek(0);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF"));

        // A save into a folder that is gone fails and leaves nothing behind.
        QVERIFY(!SettingsFile::write(dir.filePath(QStringLiteral("gone/velmo.ini")), {"a=1"}));
        QVERIFY(!SettingsFile::write(QString(), {"a=1"}));
    }
};

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
