// What one holder of the client account can take from everybody else, and
// where the server stops it: the size of chat texts and attachments (set in
// `settings`) and the connections of the shared account. Run as the client's
// own account against a real server loaded from server/*.sql.

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_ServerLimits : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void messageSizes_data()
    {
        QTest::addColumn<QString>("setting"); // name=value, or empty for the defaults
        QTest::addColumn<QString>("text");    // a text message, when no file
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refusal"); // empty: stored

        const QString none;
        QTest::newRow("text of 20,000 characters")
            << none << QStringLiteral("ж").repeated(20000) << QByteArray() << QString();
        QTest::newRow("text of 20,001 characters")
            << none << QStringLiteral("ж").repeated(20001) << QByteArray()
            << QStringLiteral("Сообщение длиннее 20000 знаков");
        // 16 MB texts were stored at any rate before.
        QTest::newRow("text of 16 MB")
            << none << QString(16 * 1024 * 1024 - 16, u'x') << QByteArray()
            << QStringLiteral("Сообщение длиннее 20000 знаков");
        QTest::newRow("characters, not bytes")
            << "chat_text_max_chars=3" << QStringLiteral("😀😀😀") << QByteArray() << QString();
        QTest::newRow("text limit from the settings")
            << "chat_text_max_chars=3" << QStringLiteral("abcd") << QByteArray()
            << QStringLiteral("Сообщение длиннее 3 знаков");
        QTest::newRow("file at the limit from the settings")
            << "chat_file_max_bytes=2048" << QString() << QByteArray(2048, 'f') << QString();
        QTest::newRow("file over the limit from the settings")
            << "chat_file_max_bytes=2048" << QString() << QByteArray(2049, 'f')
            << QStringLiteral("Файл больше 2 КБ");
        QTest::newRow("a limit that is no number keeps the default")
            << "chat_file_max_bytes=много" << QString() << QByteArray(10485760, 'f')
            << QStringLiteral("Файл больше 10 МБ");
    }
    void messageSizes()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        QFETCH(QByteArray, file);
        QFETCH(QString, refusal);

        if (!setting.isEmpty()) {
            const QStringList nv = setting.split(QLatin1Char('='));
            QVERIFY(m_db->exec(QStringLiteral("SET NAMES utf8mb4; UPDATE settings SET value = "
                                              "'%2' WHERE name = '%1';")
                                   .arg(nv.at(0), nv.at(1))));
        }
        const QVariantMap petr = login(Petr, token(Petr));
        Result r;
        if (file.isEmpty()) {
            r = ServerCall::run(
                m_db->client(), QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"),
                merged(petr, {{"rid", int(Anna)}, {"anytext", text}, {"fn", QString()}}), false);
        } else {
            r = ServerCall::run(m_db->client(),
                                QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                merged(petr, {{"fileblob", file}}));
        }
        QCOMPARE(r.error, refusal);
        const QString stored = m_db->scalar(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM messages) + (SELECT COUNT(*) FROM files);"));
        QCOMPARE(stored, refusal.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
        QVERIFY(m_db->exec(QStringLiteral(
            "UPDATE settings SET value = '20000' WHERE name = 'chat_text_max_chars'; "
            "UPDATE settings SET value = '10485759' WHERE name = 'chat_file_max_bytes';")));
    }

    // Editing a sent text keeps to the same limit.
    void editedTextKeepsTheLimit()
    {
        QVERIFY(m_db->exec(QStringLiteral(
            "INSERT INTO messages (rec_no, sender, recipient, anytext) VALUES (1, 2, 3, 'a');")));
        const Result r = ServerCall::run(
            m_db->client(), QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);"),
            merged(login(Petr, token(Petr)), {{"rid", int(Anna)},
                                              {"anytext", QString(20001, u'b')},
                                              {"fn", QString()},
                                              {"recno", 1}}),
            false);
        QCOMPARE(r.error, QStringLiteral("Сообщение длиннее 20000 знаков"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT anytext FROM messages")), QStringLiteral("a"));
    }

    // Idle connections of the shared account cannot take the server's last
    // ones: the administrator can still come in and end them. Loading the
    // server files sets the account's limit, whatever it was.
    void accountLeavesConnectionsOver()
    {
        const QString account = QStringLiteral("'%1'@'127.0.0.1'").arg(m_db->client().username);
        QVERIFY(
            m_db->exec(QStringLiteral("ALTER USER %1 WITH MAX_USER_CONNECTIONS 0;").arg(account)));
        TestDatabase loaded(TestDatabase::Server);
        QVERIFY2(loaded.isReady(), qPrintable(loaded.error()));
        const QStringList limits =
            m_db->scalar(QStringLiteral("SELECT CONCAT(max_user_connections, ' ', "
                                        "@@GLOBAL.max_connections) FROM mysql.user "
                                        "WHERE CONCAT(QUOTE(user), '@', QUOTE(host)) = \"%1\"")
                             .arg(account))
                .split(QLatin1Char(' '));
        QCOMPARE(limits.size(), 2);
        QVERIFY2(limits.at(0).toInt() > 0 && limits.at(0).toInt() < limits.at(1).toInt(),
                 qPrintable(limits.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(tst_ServerLimits)
#include "tst_serverlimits.moc"
