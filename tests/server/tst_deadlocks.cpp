// Many writers at once, as on a busy server or a cluster: a call that loses a
// lock (a deadlock or a lock wait time-out) changes nothing, so the client can
// send it again; writers that have no reason to meet do not lock each other.
// Run as the client's own account against a real server loaded from
// server/*.sql; another connection holds the rows a call needs.

#include "platform/db/Connection.h"
#include "server/CrossedMoves.h"
#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QMutex>
#include <QTest>

#include <latch>
#include <thread>

using namespace ServerCall;
using namespace SeedDirectory;

namespace {

const char *const kFile = "0123456789abcdef0123456789abcdef";

} // namespace

class tst_Deadlocks : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    // While another transaction holds a row the call needs late, the call
    // fails on the lock wait and leaves everything as it was; sent again
    // once the row is free, it does its work once.
    void lostLockChangesNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("held"); // run by the other transaction
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        const QVariantMap petr = login(Petr, token(Petr));
        const QVariantMap admin = login(Admin, token(Admin));
        const QString fileMessage =
            QStringLiteral("INSERT INTO files (fn, owner, fsize, data, created) "
                           "VALUES ('%1', 2, 1, 'x', NOW() - INTERVAL 2 DAY); "
                           "INSERT INTO messages (rec_no, sender, recipient, anytext, fn) "
                           "VALUES (1, 2, 3, 'a.txt', '%1');")
                .arg(QLatin1String(kFile));
        const QString holdFile = QStringLiteral("SELECT fn FROM files WHERE fn = '%1' FOR UPDATE")
                                     .arg(QLatin1String(kFile));
        const QString messagesAndFiles =
            "SELECT CONCAT((SELECT COUNT(*) FROM messages), '/', (SELECT COUNT(*) FROM files))";

        QTest::newRow("chat_delete of a file message")
            << fileMessage << holdFile << "CALL chat_delete(:uid,:pid,:rid,:rec);"
            << merged(petr, {{"rid", Anna}, {"rec", 1}}) << messagesAndFiles << "1/1"
            << "0/0";
        QTest::newRow("list_remove of a person with a conversation")
            << fileMessage << holdFile << "CALL list_remove (:uid,:pid,:rid);"
            << merged(admin, {{"rid", Petr}})
            << "SELECT CONCAT((SELECT COUNT(*) FROM items WHERE rec_no = 2), '/', "
               "(SELECT COUNT(*) FROM messages), '/', (SELECT COUNT(*) FROM files))"
            << "1/1/1"
            << "0/0/0";
        // Two users of one network account: the second one's old tokens are
        // held, the first one's new token must not stay behind.
        QStringList oldTokens;
        for (int i = 0; i < 17; ++i)
            oldTokens << QStringLiteral("(%1, 3, 'old%2')").arg(1001 + i).arg(i);
        QTest::newRow("auth_network for two users")
            << "UPDATE items SET fqn = '\\\\\\\\TEST\\\\twin' WHERE rec_no IN (2, 3); "
               "INSERT INTO network_tokens (id, rec_no, token) VALUES " +
                   oldTokens.join(QLatin1Char(',')) + QLatin1Char(';')
            << "SELECT id FROM network_tokens WHERE id = 1001 FOR UPDATE"
            << "CALL auth_network(:uid,:pid,:fqn);"
            << QVariantMap{{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\twin"}}
            << "SELECT CONCAT((SELECT COUNT(*) FROM network_tokens WHERE rec_no = 2), '/', "
               "(SELECT COUNT(*) FROM network_tokens WHERE rec_no = 3))"
            << "0/17"
            << "1/16";
        QTest::newRow("list_moveitem with what it holds")
            << QString() << "SELECT rec_no FROM items WHERE rec_no = 5 FOR UPDATE"
            << "CALL list_moveitem(:src,:dst);" << QVariantMap{{"src", Room}, {"dst", Store}}
            << "SELECT GROUP_CONCAT(CONCAT(parent, '/', branch) ORDER BY rec_no) FROM items "
               "WHERE rec_no IN (4, 5)"
            << "0/11,4/11"
            << "6/20,4/20";
        QTest::newRow("branches_movebranch with its subtree")
            << QString() << "SELECT rec_no FROM branches WHERE rec_no = 13 FOR UPDATE"
            << "CALL branches_movebranch(:rec_no,:parent);"
            << QVariantMap{{"rec_no", 12}, {"parent", 20}}
            << "SELECT GROUP_CONCAT(path ORDER BY rec_no) FROM branches WHERE rec_no IN (12, 13)"
            << "10.12.,10.12.13."
            << "20.12.,20.12.13.";
        // Clearing out old uploads is no part of the upload: losing that race
        // leaves it for the next one.
        QTest::newRow("file_post while an old upload is held")
            << "INSERT INTO files (fn, owner, fsize, data, created) VALUES "
               "('" +
                   QLatin1String(kFile) + "', 2, 1, 'x', NOW() - INTERVAL 2 DAY);"
            << holdFile << "CALL file_post(:uid,:pid,:fileblob);"
            << merged(petr, {{"fileblob", QByteArray("new")}}) << "SELECT COUNT(*) FROM files"
            << "1"
            << "2";
    }
    void lostLockChangesNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, held);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, check);
        QFETCH(QString, before);
        QFETCH(QString, after);

        QVERIFY(arrange(setup));
        db::Connection holder(m_db->admin());
        QVERIFY(ServerCall::run(holder, QStringLiteral("START TRANSACTION"), {}, false).ok);
        QVERIFY(ServerCall::run(holder, held).ok);

        db::Connection client(m_db->client());
        QVERIFY(
            ServerCall::run(client, QStringLiteral("SET innodb_lock_wait_timeout = 1"), {}, false)
                .ok);
        const Result lost = ServerCall::run(client, sql, binds);
        const Result state = ServerCall::run(m_db->admin(), check);
        const QString now = state.count() ? asText(state.rows.at(0).at(0)) : state.error;
        if (lost.ok) {
            // Only an upload may go through: what it gave up waits for later.
            QCOMPARE(now, after);
        } else {
            QVERIFY2(lost.error.contains(QLatin1String("Lock wait timeout")),
                     qPrintable(lost.error));
            QCOMPARE(now, before);
        }
        QVERIFY(ServerCall::run(holder, QStringLiteral("ROLLBACK"), {}, false).ok);

        if (!lost.ok) {
            const Result again = ServerCall::run(client, sql, binds);
            QVERIFY2(again.ok, qPrintable(again.error));
            const Result done = ServerCall::run(m_db->admin(), check);
            QCOMPARE(asText(done.rows.at(0).at(0)), after);
        }
    }

    // The branch editor's insert from many clients at once: numbers are
    // handed out without the inserts waiting on each other in a cycle.
    void branchesAddedAtOnce()
    {
        constexpr int clients = 16;
        constexpr int each = 30;
        const db::ConnectionSettings settings = m_db->client();
        std::latch ready(clients);
        QMutex lock;
        QStringList errors;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                db::Connection connection(settings);
                connection.handle();
                ready.arrive_and_wait();
                for (int i = 0; i < each; ++i) {
                    const Result r = ServerCall::run(
                        connection,
                        QStringLiteral("INSERT INTO `branches` (`parent`,`title`,`info1`,`info2`,"
                                       "`orderby`,`allow_read`,`allow_edit`) VALUES (:parent,"
                                       ":title,'','',0,'','');"),
                        {{"parent", c % 2 ? 13 : 20},
                         {"title", QStringLiteral("%1-%2").arg(c).arg(i)}},
                        false);
                    if (!r.ok) {
                        QMutexLocker locked(&lock);
                        errors << r.error;
                    }
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(m_db->scalar(QStringLiteral(
                     "SELECT CONCAT(COUNT(*), '/', SUM(path = CONCAT(IF(parent = 13, '10.12.13.', "
                     "'20.'), rec_no, '.'))) FROM branches WHERE rec_no > 20")),
                 QStringLiteral("%1/%1").arg(clients * each));
    }

    // Two moves sent at the same moment that would each put one of two
    // entries inside the other: however they meet, never both pass (one is
    // refused, or loses a deadlock the client's resends do not win), so the
    // two never end up each other's parent. Many rounds, as the meeting is a
    // matter of timing.
    void crossedMovesMakeNoCycle_data() { CrossedMoves::addData(); }
    void crossedMovesMakeNoCycle()
    {
        QFETCH(QString, firstSql);
        QFETCH(QVariantMap, first);
        QFETCH(QString, secondSql);
        QFETCH(QVariantMap, second);
        QFETCH(QString, reset);
        QFETCH(QString, broken);

        db::Connection admin(m_db->admin());
        db::Connection one(m_db->client());
        db::Connection other(m_db->client());
        for (int round = 0; round < 100; ++round) {
            for (const QString &statement : reset.split(QStringLiteral("; ")))
                QVERIFY2(ServerCall::run(admin, statement, {}, false).ok, qPrintable(statement));
            std::latch ready(2);
            std::thread a([&] {
                ready.arrive_and_wait();
                ServerCall::run(one, firstSql, first, false);
            });
            std::thread b([&] {
                ready.arrive_and_wait();
                ServerCall::run(other, secondSql, second, false);
            });
            a.join();
            b.join();
            QCOMPARE(asText(ServerCall::run(admin, broken).rows.at(0).at(0)), QStringLiteral("0"));
        }
    }

    // A login from the host it came from last time leaves the item row
    // alone: two users' logins on a cluster must not collide on it.
    void loginWritesOnlyAChangedHost()
    {
        QVERIFY(
            arrange(QStringLiteral("CREATE TABLE probe (rec_no INT); "
                                   "CREATE TRIGGER probe_items AFTER UPDATE ON items FOR EACH ROW "
                                   "INSERT INTO probe VALUES (NEW.rec_no);")));
        const auto login = [&](const QString &host) {
            return ServerCall::run(m_db->client(), QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                                   {{"rec_no", int(Petr)}, {"pid", token(Petr)}, {"ip", host}})
                .count();
        };
        QCOMPARE(login(QStringLiteral("PC-1")), 1);
        QCOMPARE(login(QStringLiteral("PC-1")), 1);
        QCOMPARE(login(QStringLiteral("pc-1")), 1);
        const QString writes = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM probe"));
        QVERIFY(arrange(QStringLiteral("DROP TRIGGER probe_items; DROP TABLE probe;")));
        QCOMPARE(writes, QStringLiteral("2"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT ip FROM items WHERE rec_no = 2")),
                 QStringLiteral("pc-1"));
    }
};

QTEST_GUILESS_MAIN(tst_Deadlocks)
#include "tst_deadlocks.moc"
