/*
 * Tests the preset helpers as plain functions, with no application object (QTEST_APPLESS_MAIN).
 * locate turns a typed text into the address of the preset file: it trims the text, turns a whole
 * or hex number into a dotted address, keeps lowercase http, otherwise prefixes https, and appends
 * the preset file's name unless the address already ends in it. IntToIP writes a number as four
 * dot-separated parts. read takes server, port, database, user and password from name=value lines.
 */
#include "connect/Preset.h"

#include <QTest>

// How a typed address becomes the preset's location, and what a preset says
// about the server.
class tst_Preset : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPath");

        // Text that is only whitespace gives an empty address, and isPath is then not compared.
        QTest::newRow("empty") << "  \t "
                               << "" << false;
        QTest::newRow("dotted address is a host") << " 192.168.0.10 "
                                                  << "https://192.168.0.10/velmo.ini" << false;
        // 192·2^24 + 168·2^16 + 10 = 3232235530, which gives back 192.168.0.10.
        QTest::newRow("whole number") << QString::number(192LL * (1 << 24) + 168 * (1 << 16) + 10)
                                      << "https://192.168.0.10/velmo.ini" << false;
        // The first part is the value shifted right by 24 and not masked, so 2^32 gives 256 there.
        QTest::newRow("2^32 keeps the high bits in the first part")
            << "4294967296"
            << "https://256.0.0.0/velmo.ini" << false;
        // Hex is recognised after "$", "0x" or "X", and C0A8000A is the same 3232235530.
        QTest::newRow("dollar hex") << "$C0A8000A"
                                    << "https://192.168.0.10/velmo.ini" << false;
        QTest::newRow("0x hex") << "0xC0A8000A"
                                << "https://192.168.0.10/velmo.ini" << false;
        QTest::newRow("X hex") << "XC0A8000A"
                               << "https://192.168.0.10/velmo.ini" << false;
        // A leading sign is accepted, so "+10" is the number 10.
        QTest::newRow("signed") << "+10"
                                << "https://0.0.0.10/velmo.ini" << false;
        // A number that does not fit in 64 bits is not converted and is kept as a host name.
        QTest::newRow("too big for 64 bits is a name")
            << "99999999999999999999"
            << "https://99999999999999999999/velmo.ini" << false;
        QTest::newRow("http kept") << "http://presets.example"
                                   << "http://presets.example/velmo.ini" << false;
        QTest::newRow("HTTP in capitals is no scheme")
            << "HTTP://presets.example"
            << "https://HTTP://presets.example/velmo.ini" << false;
        // A trailing slash is not doubled when the file name is appended.
        QTest::newRow("trailing slash") << "https://presets.example/conf/"
                                        << "https://presets.example/conf/velmo.ini" << false;
        // Drive letters, network paths and absolute paths are read as paths, and the file name is
        // joined with the path's own separator.
        QTest::newRow("drive path") << "C:\\presets"
                                    << "C:\\presets\\velmo.ini" << true;
        QTest::newRow("drive path with separator") << "C:\\presets\\"
                                                   << "C:\\presets\\velmo.ini" << true;
        QTest::newRow("network path") << "\\\\srv\\presets"
                                      << "\\\\srv\\presets\\velmo.ini" << true;
        QTest::newRow("path of this system") << "/srv/presets"
                                             << "/srv/presets/velmo.ini" << true;
        QTest::newRow("path of this system with separator") << "/srv/presets/"
                                                            << "/srv/presets/velmo.ini" << true;
        QTest::newRow("path naming the file") << "/srv/presets/velmo.ini"
                                              << "/srv/presets/velmo.ini" << true;
        // An address already ending in the file name keeps its query and gets nothing appended.
        QTest::newRow("URL naming the file") << "https://h/velmo.ini?v=2"
                                             << "https://h/velmo.ini?v=2" << false;
        // A file name after a backslash also counts as naming the file, yet the text is still not
        // a path and gets the https prefix.
        QTest::newRow("file named the Windows way") << "h\\velmo.ini"
                                                    << "https://h\\velmo.ini" << false;
        // A colon after a whole host name is a port, not a drive letter.
        QTest::newRow("port is no drive") << "host:8080/conf"
                                          << "https://host:8080/conf/velmo.ini" << false;
    }

    void locate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(bool, isPath);
        const Preset::Location location = Preset::locate(typed);
        QCOMPARE(location.address, address);
        if (!address.isEmpty())
            QCOMPARE(location.isPath, isPath);
    }

    void IntToIP_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("ip");
        QTest::newRow("zero") << qint64(0) << "0.0.0.0";
        QTest::newRow("private") << qint64(0xC0A8000A) << "192.168.0.10";
        QTest::newRow("all ones of 32 bits") << qint64(0xFFFFFFFF) << "255.255.255.255";
        QTest::newRow("2^32") << (qint64(1) << 32) << "256.0.0.0";
        // -1 read as unsigned is 2^64 − 1; shifted right by 24 it is 2^40 − 1 = 1099511627775, and
        // the lower three parts are 255 each.
        QTest::newRow("negative is taken unsigned") << qint64(-1) << "1099511627775.255.255.255";
    }

    void IntToIP()
    {
        QFETCH(qint64, value);
        QFETCH(QString, ip);
        QCOMPARE(Preset::IntToIP(value), ip);
    }

    void read_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("expected"); // server, port, db, user, password

        QTest::newRow("whole preset")
            << QStringList{"server.ip=db.example", "server.port=3307", "server.db=velmo",
                           "server.username=client", "server.password=secret"}
            << QStringList{"db.example", "3307", "velmo", "client", "secret"};
        // Values lose spaces and tabs on both sides, while a space inside the password is kept.
        QTest::newRow("spaces around values")
            << QStringList{"server.ip=  db.example ", "server.port= 3307 ", "server.db=\tvelmo ",
                           "server.username= client", "server.password= se cret "}
            << QStringList{"db.example", "3307", "velmo", "client", "se cret"};
        // Key names match whatever their case.
        QTest::newRow("names compare without case") << QStringList{"Server.DB=velmo", "SERVER.IP=h"}
                                                    << QStringList{"h", "3306", "velmo", "", ""};
        QTest::newRow("no port") << QStringList{"server.db=velmo"}
                                 << QStringList{"", "3306", "velmo", "", ""};
        // A port that is not a number falls back to 3306, as a missing one does.
        QTest::newRow("port not a number") << QStringList{"server.db=velmo", "server.port=33o6"}
                                           << QStringList{"", "3306", "velmo", "", ""};
        // Lines that are not name=value pairs, such as an error page, are ignored, and the
        // database then stays empty.
        QTest::newRow("no database")
            << QStringList{"<html>", "<title>404 Not Found</title>", "server.ip=h"}
            << QStringList{"h", "3306", "", "", ""};
    }

    void read()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        const Preset::Server s = Preset::read(NameValueList(lines));
        QCOMPARE(
            (QStringList{s.server, QString::number(s.port), s.database, s.username, s.password}),
            expected);
    }
};

QTEST_APPLESS_MAIN(tst_Preset)
#include "tst_preset.moc"
