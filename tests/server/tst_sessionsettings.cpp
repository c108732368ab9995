// What a caller sets in its own session before its calls: the clock, the
// numbers the next insert takes, the isolation level, autocommit. None of it
// may change what the calls do to anybody else: how wrong tokens are counted
// and locked out, whether reads hold others up, which numbers later inserts
// get, and the dates that are stored and that decide what is forgotten.
// Every statement goes as the client's own account, as any holder of the
// shared account could send it, against a real server loaded from
// server/*.sql.

#include "platform/db/Connection.h"
#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <functional>

using namespace ServerCall;
using namespace SeedDirectory;

namespace {

// A session that sets itself up before every call it makes: its statements,
// with %1 standing for the number of the call, from 1, and a prefix for each
// call (SET STATEMENT … FOR).
class SetSession {
public:
    SetSession(const db::ConnectionSettings &settings, const QString &statements,
               const QString &prefix)
        : m_connection(settings), m_statements(statements), m_prefix(prefix)
    {
    }

    Result call(const QString &sql, const QVariantMap &binds = {}, bool open = true)
    {
        ++m_calls;
        for (const QString &s : m_statements.split(u';', Qt::SkipEmptyParts)) {
            const Result set = ServerCall::run(m_connection, numbered(s), {}, false);
            if (!set.ok)
                return set;
        }
        return ServerCall::run(m_connection, numbered(m_prefix) + sql, binds, open);
    }

    db::Connection &connection() { return m_connection; }

private:
    QString numbered(QString text) const
    {
        return text.replace(QStringLiteral("%1"), QString::number(m_calls));
    }

    db::Connection m_connection;
    QString m_statements;
    QString m_prefix;
    int m_calls = 0;
};

// Within a minute of the server's real clock, in UTC or in the session's
// time zone.
QString nearNow(const QString &column, bool utc = false)
{
    return QStringLiteral("ABS(TIMESTAMPDIFF(SECOND, %1, %2)) < 60")
        .arg(column, utc ? QStringLiteral("UTC_TIMESTAMP()") : QStringLiteral("NOW()"));
}

using Call = std::function<Result(const QString &, const QVariantMap &, bool)>;

const QString kSend = QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);");

} // namespace

class tst_SessionSettings : public QObject, private ServerFixture {
    Q_OBJECT

    // The server's next number for a table.
    int nextNumber(const QString &table) const
    {
        return value(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'")
                         .arg(table))
            .toInt();
    }

    // One test's statements as they are set: the table of every test below.
    static void addSettings()
    {
        QTest::addColumn<QString>("statements");
        QTest::addColumn<QString>("prefix");

        QTest::newRow("clock in 2037") << "SET timestamp = UNIX_TIMESTAMP('2037-01-01 00:00:00')"
                                       << "";
        QTest::newRow("clock 301 s further at every call")
            << "SET timestamp = UNIX_TIMESTAMP() + 301 * %1"
            << "";
        QTest::newRow("clock 30 days ahead") << "SET timestamp = UNIX_TIMESTAMP() + 30 * 86400"
                                             << "";
        QTest::newRow("clock in 2001") << "SET timestamp = UNIX_TIMESTAMP('2001-01-01 00:00:00')"
                                       << "";
        QTest::newRow("clock 2 days ahead for the call alone")
            << ""
            << "SET STATEMENT timestamp = UNIX_TIMESTAMP() + 2 * 86400 + 301 * %1 FOR ";
        QTest::newRow("last number forced") << "SET insert_id = 2147483647"
                                            << "";
        QTest::newRow("numbers in steps of 65535")
            << "SET auto_increment_increment = 65535, auto_increment_offset = 65535"
            << "";
        QTest::newRow("serializable, autocommit off")
            << "SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE; SET autocommit = 0"
            << "";
        QTest::newRow("all of them")
            << "SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE; SET autocommit = 0; "
               "SET insert_id = 2147483647; "
               "SET auto_increment_increment = 65535, auto_increment_offset = 65535"
            << "SET STATEMENT timestamp = UNIX_TIMESTAMP() + 30 * 86400 + 301 * %1 FOR ";
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init()
    {
        QVERIFY(arrange(QString::fromUtf8(kSeed) +
                        QStringLiteral("DELETE FROM login_failures; DELETE FROM network_tokens;")));
    }

    // Eleven wrong tokens from this host: ten are judged, and the host is
    // locked out for the first lock's minute of real time, while what other
    // hosts have run up stays as it was.
    void wrongTokensCountOnTheServersClock_data() { addSettings(); }
    void wrongTokensCountOnTheServersClock()
    {
        QFETCH(QString, statements);
        QFETCH(QString, prefix);
        QVERIFY(arrange(QStringLiteral(
            "INSERT INTO login_failures (rec_no, host, failures, first_failed, last_failed, "
            "locked_until, locks, forget_after) VALUES "
            "(2, '10.0.0.9', 3, UTC_TIMESTAMP(), UTC_TIMESTAMP(), NULL, 0, "
            " UTC_TIMESTAMP() + INTERVAL 5 MINUTE), "
            "(3, '10.0.0.9', 0, UTC_TIMESTAMP(), UTC_TIMESTAMP(), "
            " UTC_TIMESTAMP() + INTERVAL 50 MINUTE, 6, UTC_TIMESTAMP() + INTERVAL 2 HOUR);")));

        SetSession guesser(m_db->client(), statements, prefix);
        QStringList answers;
        for (int i = 0; i < 11; ++i) {
            const Result r = guesser.call(QStringLiteral("CALL auth(:uid,:pid,'PC');"),
                                          login(Petr, token(Petr, QStringLiteral("g%1").arg(i))));
            answers << (r.ok ? QString::number(r.count()) : r.error);
        }
        // The tenth is judged, and its count locks the host out.
        const QString locked =
            QStringLiteral("Слишком много неверных попыток, повторите через 1 мин");
        QCOMPARE(answers, QStringList(9, QStringLiteral("0")) << locked << locked);
        QCOMPARE(rootValue(QStringLiteral("SELECT CONCAT(locks, ' ', %1, ' ', "
                                          "TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), locked_until) "
                                          "BETWEEN 50 AND 60) FROM login_failures "
                                          "WHERE rec_no = 2 AND host = '127.0.0.1'")
                               .arg(nearNow(QStringLiteral("last_failed"), true))),
                 QStringLiteral("1 1 1"));
        QCOMPARE(rootValue(QStringLiteral("SELECT GROUP_CONCAT(rec_no, ':', failures, ':', locks "
                                          "ORDER BY rec_no) FROM login_failures "
                                          "WHERE host = '10.0.0.9'")),
                 QStringLiteral("2:3:0,3:0:6"));
        // The user's own right token from this host waits for the lock too.
        QCOMPARE(run(QStringLiteral("CALL auth(:uid,:pid,'PC');"), login(Petr, token(Petr))).error,
                 locked);
    }

    // A user's row and a message held by another transaction: the reads of
    // the directory and the counts are answered without waiting for them,
    // and hold nothing once answered.
    void readsHoldNobodyUp_data() { addSettings(); }
    void readsHoldNobodyUp()
    {
        QFETCH(QString, statements);
        QFETCH(QString, prefix);
        QVERIFY(arrange(QStringLiteral("INSERT INTO messages (sender, recipient, anytext) "
                                       "VALUES (2, 3, 'Привет');")));
        db::Connection holder(m_db->admin());
        for (const char *hold :
             {"START TRANSACTION", "SELECT rec_no FROM items WHERE rec_no = 2 FOR UPDATE",
              "SELECT rec_no FROM messages FOR UPDATE"})
            QVERIFY(ServerCall::run(holder, QLatin1String(hold), {}, false).ok);

        SetSession reader(m_db->client(), statements, prefix);
        const QVariantMap anna = login(Anna, token(Anna));
        const QVariantMap nobody = login(-1, QString());
        const struct {
            const char *sql;
            QVariantMap binds;
        } reads[] = {
            {"CALL list_select_nosearch(:uid,:pid,13,'1,2,3');", nobody},
            {"CALL list_select_search(:uid,:pid,-1,'петр','1,2,3');", nobody},
            {"CALL list_select_nosearch(:uid,:pid,-1,'1,2,3');", anna},
            {"CALL list_select_mess(:uid,:pid);", anna},
            {"CALL chat_count(:uid,:pid);", anna},
            {"CALL scancode_search(:uid,:pid,'102');", anna},
        };
        for (const auto &read : reads) {
            QElapsedTimer clock;
            clock.start();
            const Result r = reader.call(QString::fromUtf8(read.sql), read.binds);
            QVERIFY2(r.ok, qPrintable(QString::fromUtf8(read.sql) + u' ' + r.error));
            QVERIFY2(r.count() > 0, read.sql);
            QVERIFY2(clock.elapsed() < 1000, read.sql);
        }
        const QString session =
            asText(ServerCall::run(reader.connection(), QStringLiteral("SELECT CONNECTION_ID()"))
                       .rows.at(0)
                       .at(0));
        QVERIFY(ServerCall::run(holder, QStringLiteral("ROLLBACK"), {}, false).ok);
        QThread::msleep(150); // the table below is refreshed at most every 0.1 s
        QCOMPARE(value(QStringLiteral("SELECT IFNULL(SUM(trx_lock_structs), 0) FROM "
                                      "information_schema.INNODB_TRX WHERE trx_mysql_thread_id = "
                                      "%1")
                           .arg(session)),
                 QStringLiteral("0"));
    }

    // Inserts of every kind, by the procedures and by the account's plain
    // statement: after them, everybody else's inserts still take the next
    // numbers of their tables.
    void numbersStayInTurn_data() { addSettings(); }
    void numbersStayInTurn()
    {
        QFETCH(QString, statements);
        QFETCH(QString, prefix);
        const QStringList tables = {"messages", "kinds", "items", "branch_ids"};
        QList<int> before;
        for (const QString &t : tables)
            before << nextNumber(t);

        const QVariantMap admin = login(Admin, token(Admin));
        const QVariantMap petr = login(Petr, token(Petr));
        const auto insertAll = [&](const Call &call, const QString &title) {
            QStringList failures;
            const Result results[] = {
                call(kSend, merged(petr, {{"rid", int(Admin)}, {"anytext", title}}), false),
                call(QStringLiteral("CALL kinds_add(:uid,:pid,:name);"),
                     merged(admin, {{"name", title}}), true),
                call(QStringLiteral("CALL list_add(:uid,:pid,1,:title,11,0,'','');"),
                     merged(admin, {{"title", title}}), true),
                call(QStringLiteral("INSERT INTO branches (parent, title) VALUES (0, :title)"),
                     {{"title", title}}, false),
            };
            for (const Result &r : results)
                if (!r.ok)
                    failures << r.error;
            return failures.join(u';');
        };
        SetSession session(m_db->client(), statements, prefix);
        insertAll([&](const QString &sql, const QVariantMap &binds,
                      bool open) { return session.call(sql, binds, open); },
                  QStringLiteral("set"));
        QCOMPARE(insertAll([&](const QString &sql, const QVariantMap &binds,
                               bool open) { return run(sql, binds, open); },
                           QStringLiteral("plain")),
                 QString());

        const QString plain[] = {
            value("SELECT MAX(rec_no) FROM messages WHERE anytext = 'plain'"),
            value("SELECT MAX(rec_no) FROM kinds WHERE name = 'plain'"),
            value("SELECT MAX(rec_no) FROM items WHERE title = 'plain'"),
            value("SELECT MAX(rec_no) FROM branches WHERE title = 'plain'"),
        };
        // The server's own step between numbers: more than 1 on a cluster's node.
        const int step = value(QStringLiteral("SELECT @@GLOBAL.auto_increment_increment")).toInt();
        for (int t = 0; t < tables.size(); ++t) {
            // The set session's own number came first (it may still be held
            // in the open transaction that took it), one step before.
            QVERIFY2(
                plain[t].toInt() > before[t] && plain[t].toInt() < before[t] + 2 * step,
                qPrintable(
                    QStringLiteral("%1: %2 after %3").arg(tables[t], plain[t]).arg(before[t])));
        }
    }

    // What is stored with a date takes the server's, and a file that
    // another user posted a moment ago and has not yet announced is still
    // there after the set session has posted one.
    void datesAreTheServers_data() { addSettings(); }
    void datesAreTheServers()
    {
        QFETCH(QString, statements);
        QFETCH(QString, prefix);
        const QVariantMap anna = login(Anna, token(Anna));
        const Result posted = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                  merged(anna, {{"fileblob", QByteArray("Annas file")}}));
        QVERIFY2(posted.ok, qPrintable(posted.error));
        const QString annasFile = posted.at(0, "fn").asString();

        SetSession session(m_db->client(), statements, prefix);
        const QVariantMap petr = login(Petr, token(Petr));
        const QVariantMap admin = login(Admin, token(Admin));
        const Result post = session.call(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                         merged(petr, {{"fileblob", QByteArray("Petrs file")}}));
        QVERIFY2(post.ok, qPrintable(post.error));
        QVERIFY(
            session.call(kSend, merged(petr, {{"rid", int(Admin)}, {"anytext", "dated"}}), false)
                .ok);
        QVERIFY(
            session
                .call(QStringLiteral("CALL list_edit(:uid,:pid,3,'Анна','','','');"), admin, false)
                .ok);
        QVERIFY(session
                    .call(QStringLiteral("CALL auth_setpassword(:uid,:pid,4,:newpid);"),
                          merged(admin, {{"newpid", token(Room)}}), false)
                    .ok);

        const Result announced = run(
            kSend, merged(anna, {{"rid", int(Petr)}, {"anytext", QString()}, {"fn", annasFile}}),
            false);
        QVERIFY2(announced.ok, qPrintable(announced.error));
        QCOMPARE(value(QStringLiteral("SELECT CONCAT_WS(' ', "
                                      "(SELECT %1 FROM messages WHERE anytext = 'dated'), "
                                      "(SELECT MIN(%2) FROM items WHERE rec_no IN (3, 4)), "
                                      "(SELECT %3 FROM files WHERE fn = '%4'))")
                           .arg(nearNow("dt"), nearNow("updated"), nearNow("created"),
                                post.at(0, "fn").asString())),
                 QStringLiteral("1 1 1"));
    }
};

QTEST_GUILESS_MAIN(tst_SessionSettings)
#include "tst_sessionsettings.moc"
