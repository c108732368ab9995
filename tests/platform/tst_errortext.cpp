/*
 * Checks that db::ErrorText::shown turns the codes and messages the client library reports for
 * real connection failures into fixed texts for the user, and passes every other failure's words
 * through unchanged. realFailures builds each failure from the test database's client settings,
 * opens a query that must throw db::DbError, and then compares the shown text. It also checks that
 * the library's own message is kept and differs from it, and that the connection recorded the same
 * code. initTestCase must succeed first, as every row reads its settings from m_db.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/ErrorText.h"
#include "platform/db/Query.h"
#include "support/LocalPorts.h"
#include "support/TestDatabase.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The texts the user reads about the common failures of the connection, for
// the failures as the client library really reports them.
class tst_ErrorText : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        // Every later row needs a ready database; on failure the message carries the setup error.
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void realFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing listens") << "closed port"
                                         << "Нет связи с сервером";
        QTest::newRow("no answer to the handshake") << "silent port"
                                                    << "Связь с сервером прервалась";
        QTest::newRow("unknown host") << "unknown host"
                                      << "Адрес сервера не найден";
        QTest::newRow("wrong account password") << "wrong password"
                                                << "Сервер не принял учётную запись базы данных";
        QTest::newRow("no such database, the client's account")
            << "missing database"
            << "Нет такой базы данных или доступа к ней";
        // The same missing name under the admin account gives a different shown text from the
        // client account's row, so both accounts are covered.
        QTest::newRow("no such database, an account with every right") << "missing database, admin"
                                                                       << "База данных не найдена";
        QTest::newRow("statement time limit") << "time limit"
                                              << "Запрос прерван: превышено время выполнения";
        QTest::newRow("connection ended by the server") << "killed"
                                                        << "Связь с сервером прервалась";
    }
    void realFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        // Declared for the whole method so the listener stays open while the query waits; it never
        // answers, so the handshake never comes.
        QTcpServer silent;
        db::ConnectionSettings s = m_db->client();
        // One-second limits keep the closed, silent and unknown-host rows from waiting long before
        // the failure is raised.
        s.connectTimeoutSeconds = 1;
        s.readTimeoutSeconds = 1;
        QString sql = QStringLiteral("SELECT 1");
        if (failure == u"closed port") {
            s.port = LocalPorts::closed();
        } else if (failure == u"silent port") {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            s.port = silent.serverPort();
        } else if (failure == u"unknown host") {
            // The reserved .invalid domain never resolves, so the lookup itself fails.
            s.server = QStringLiteral("no-such-host.invalid");
        } else if (failure == u"wrong password") {
            s.password += QStringLiteral("x");
        } else if (failure.startsWith(u"missing database")) {
            if (failure.endsWith(u"admin"))
                s = m_db->admin();
            // Appending a suffix to the test database's name gives one that does not exist, e.g.
            // name "demo" becomes "demo_missing".
            s.database = m_db->name() + QStringLiteral("_missing");
        } else if (failure == u"time limit") {
            // The server limits this one statement to 0.1 s while SLEEP asks for 2 s, so it ends
            // the statement for its time limit.
            sql = QStringLiteral("SET STATEMENT max_statement_time = 0.1 FOR SELECT SLEEP(2)");
        }
        db::Connection connection(s);
        db::Query query(connection);
        if (failure == u"killed") {
            // The session ends between two statements, as when the server restarts.
            query.setSQL(QStringLiteral("SELECT CONNECTION_ID()"));
            query.open();
            const QString id = query.field(0).asString();
            query.close();
            // Killing the session by its own id ends it from outside, so the next open on the same
            // connection finds it gone.
            QVERIFY(m_db->exec(QStringLiteral("KILL CONNECTION ") + id));
        }
        query.setSQL(sql);
        try {
            query.open();
            // Reaching this line means no exception was thrown, which fails the row.
            QFAIL("the statement went through");
        } catch (const db::DbError &e) {
            QCOMPARE(db::ErrorText::shown(e.code(), e.message()), shown);
            // The library's own words stay for the log.
            QVERIFY2(!e.message().isEmpty() && e.message() != shown, qPrintable(e.message()));
            // The connection keeps the code of its last failure, and it must match the thrown one.
            QCOMPARE(connection.lastErrorCode(), e.code());
        }
    }

    // What the server or the program put in words is told as it is.
    void otherFailuresKeepTheirWords_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("a procedure's refusal") << 1644u << "Недостаточно прав";
        QTest::newRow("the program's own") << 0u << "Field 'parent' not found";
        QTest::newRow("a duplicate") << 1062u << "Duplicate entry '1' for key 'PRIMARY'";
    }
    void otherFailuresKeepTheirWords()
    {
        QFETCH(uint, code);
        QFETCH(QString, message);
        // Codes outside the connection failures, including 0 for the program's own errors, return
        // the message as given.
        QCOMPARE(db::ErrorText::shown(code, message), message);
    }
};

QTEST_MAIN(tst_ErrorText)
#include "tst_errortext.moc"
