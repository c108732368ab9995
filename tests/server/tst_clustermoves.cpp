// Crossed moves on a Galera cluster: the two moves of a pair sent at the same
// moment to two nodes, as two copies of the program connected to different
// nodes would, through the program's own database layer with its resends.
// A row lock holds on its own node only, so only what both moves write can
// make them meet. Runs against the nodes of scripts/cluster (its env in the
// environment) and is skipped without them; prints, per kind of move, the
// rounds, the rounds that left a cycle (or a path that contradicts the
// parents), the calls refused, failed and resent.

#include "platform/db/Connection.h"
#include "server/CrossedMoves.h"
#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

#include <latch>
#include <thread>

using namespace ServerCall;

namespace {

constexpr int kRounds = 100;

QList<int> clusterPorts()
{
    QList<int> ports;
    for (const QString &p :
         qEnvironmentVariable("VELMO_CLUSTER_PORTS").split(u' ', Qt::SkipEmptyParts))
        ports << p.toInt();
    return ports;
}

db::ConnectionSettings onPort(db::ConnectionSettings settings, int port)
{
    settings.port = port;
    return settings;
}

// A read that waits until the node has applied everything the cluster
// committed before it: what another node just wrote.
const char *const kSyncWait = "SET SESSION wsrep_sync_wait = 15";

int number(db::Connection &connection, const QString &sql)
{
    const Result r = ServerCall::run(connection, sql);
    return r.ok && r.count() ? asText(r.rows.at(0).at(0)).toInt() : -1;
}

// Statements this session has sent, itself included: the program's layer
// sends each try of a call as one, so what a call sent beyond one was resent.
int sent(db::Connection &connection)
{
    return number(connection, QStringLiteral("SELECT VARIABLE_VALUE FROM "
                                             "information_schema.SESSION_STATUS "
                                             "WHERE VARIABLE_NAME = 'COM_STMT_EXECUTE'"));
}

// What the procedures answer when one change finds the other done.
bool isRefusal(const QString &error)
{
    for (const char *refusal : {"нельзя", "Содержит дочерние элементы", "не найден"})
        if (error.contains(QString::fromUtf8(refusal), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

class tst_ClusterMoves : public QObject, private ServerFixture {
    Q_OBJECT

    QList<int> m_ports;

private Q_SLOTS:
    void initTestCase()
    {
        m_ports = clusterPorts();
        if (m_ports.size() < 2)
            QSKIP("No cluster: scripts/cluster start, then run with the settings of "
                  "scripts/cluster env");
        QVERIFY2(loadDatabase(), qPrintable(m_db->error()));
        QVERIFY(arrange(QString::fromUtf8(SeedDirectory::kSeed)));
    }

    void crossedMovesOnTwoNodesMakeNoCycle_data() { CrossedMoves::addData(); }
    void crossedMovesOnTwoNodesMakeNoCycle()
    {
        QFETCH(QString, firstSql);
        QFETCH(QVariantMap, first);
        QFETCH(QString, secondSql);
        QFETCH(QVariantMap, second);
        QFETCH(QString, reset);
        QFETCH(QString, broken);

        db::Connection admin[2] = {db::Connection(onPort(m_db->admin(), m_ports[0])),
                                   db::Connection(onPort(m_db->admin(), m_ports[1]))};
        db::Connection client[2] = {db::Connection(onPort(m_db->client(), m_ports[0])),
                                    db::Connection(onPort(m_db->client(), m_ports[1]))};
        for (auto &a : admin)
            QVERIFY(ServerCall::run(a, QLatin1String(kSyncWait), {}, false).ok);
        const int sentBefore = sent(client[0]) + sent(client[1]);

        int brokenRounds = 0, refused = 0, failed = 0;
        QStringList failures;
        for (int round = 0; round < kRounds; ++round) {
            for (const QString &statement : reset.split(QStringLiteral("; ")))
                QVERIFY2(ServerCall::run(admin[0], statement, {}, false).ok, qPrintable(statement));
            QCOMPARE(number(admin[1], broken), 0); // the reset has reached the other node
            Result results[2];
            std::latch ready(2);
            std::thread a([&] {
                ready.arrive_and_wait();
                results[0] = ServerCall::run(client[0], firstSql, first, false);
            });
            std::thread b([&] {
                ready.arrive_and_wait();
                results[1] = ServerCall::run(client[1], secondSql, second, false);
            });
            a.join();
            b.join();
            for (const Result &r : results) {
                if (r.ok)
                    continue;
                if (isRefusal(r.error))
                    ++refused;
                else {
                    ++failed;
                    failures << r.error;
                }
            }
            // The same on both nodes: a node that differs has left the cluster.
            const int here = number(admin[0], broken), there = number(admin[1], broken);
            QCOMPARE(here, there);
            brokenRounds += here > 0;
        }
        // less the calls, and the two reads of the count after the first
        const int resent = sent(client[0]) + sent(client[1]) - sentBefore - 2 * kRounds - 2;
        qInfo("%s: %d rounds, %d left broken, %d of %d calls refused, %d failed, %d resent",
              QTest::currentDataTag(), kRounds, brokenRounds, refused, 2 * kRounds, failed, resent);
        failures.removeDuplicates();
        QVERIFY2(failed == 0, qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(brokenRounds, 0);
    }

    // Wrong tokens for one record sent from 50 connections at two nodes at
    // once: every token judged should be counted, and no call should wait past
    // the statement time limit. Neither holds every time on a cluster (see the
    // README), so this flood runs only when VELMO_CLUSTER_FLOOD=1 asks for it,
    // and prints what it found.
    void wrongTokensAtTwoNodesAllCounted()
    {
        if (qEnvironmentVariableIntValue("VELMO_CLUSTER_FLOOD") != 1)
            QSKIP("The flood of wrong tokens runs with VELMO_CLUSTER_FLOOD=1");
        constexpr int perNode = 25, each = 200;
        QVERIFY(arrange(QStringLiteral(
            "DELETE FROM login_failures; UPDATE settings SET value = '0' WHERE name = "
            "'login_fail_limit'; UPDATE settings SET value = '86400' WHERE name = "
            "'login_fail_window';")));
        QMutex lock;
        QStringList errors;
        int judged = 0;
        qint64 longest = 0;
        std::latch ready(2 * perNode);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2 * perNode; ++t) {
            threads.emplace_back([&, t] {
                db::Connection connection(onPort(m_db->client(), m_ports[t % 2]));
                connection.handle();
                ready.arrive_and_wait();
                for (int i = 0; i < each; ++i) {
                    QElapsedTimer timer;
                    timer.start();
                    const Result r =
                        ServerCall::run(connection, QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                                        {{"rec_no", int(SeedDirectory::Petr)},
                                         {"pid", token(SeedDirectory::Petr,
                                                       QStringLiteral("g%1-%2").arg(t).arg(i))},
                                         {"ip", "PC"}});
                    const qint64 took = timer.elapsed();
                    QMutexLocker locked(&lock);
                    longest = qMax(longest, took);
                    if (r.ok && r.count() == 0)
                        ++judged;
                    else
                        errors << (r.ok ? QStringLiteral("a row") : r.error);
                }
            });
        }
        for (auto &t : threads)
            t.join();
        db::Connection admin(onPort(m_db->admin(), m_ports[0]));
        QVERIFY(ServerCall::run(admin, QLatin1String(kSyncWait), {}, false).ok);
        const int counted = number(admin, QStringLiteral("SELECT IFNULL(SUM(failures), 0) FROM "
                                                         "login_failures"));
        errors.removeDuplicates();
        qInfo("%d wrong tokens, %d judged, %d counted, %lld ms the longest call, errors: %s",
              2 * perNode * each, judged, counted, longest, qPrintable(errors.join(u';')));
        QCOMPARE(counted, judged);
        QVERIFY(longest < 10000);
    }
};

QTEST_GUILESS_MAIN(tst_ClusterMoves)
#include "tst_clustermoves.moc"
