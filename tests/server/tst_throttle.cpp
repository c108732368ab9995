// The lock-out of token guessers, against a real server loaded from
// server/*.sql and called as the client's own account: what it counts, how it
// says that a host is locked out and for how long, how the locks grow, that
// many calls at once cannot get more guesses past it, what it forgets, and
// that turning network login off ends the logins it handed out.

#include "platform/db/Connection.h"
#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QMutex>
#include <QTest>
#include <QThread>

#include <latch>
#include <thread>

using namespace ServerCall;
using namespace SeedDirectory;

namespace {

const QString kAuth = QStringLiteral("CALL auth(:rec_no,:pid,:ip);");

QString lockedFor(int minutes)
{
    return QStringLiteral("Слишком много неверных попыток, повторите через %1 мин").arg(minutes);
}

} // namespace

class tst_Throttle : public QObject, private ServerFixture {
    Q_OBJECT

    int m_guess = 0;

    Result auth(int recNo, const QString &pid) const
    {
        return run(kAuth, {{"rec_no", recNo}, {"pid", pid}, {"ip", "PC"}});
    }

    // A token nobody has used yet: every one is another guess.
    QString guess(int recNo) { return token(recNo, QStringLiteral("guess%1").arg(++m_guess)); }

    // What the login of recNo answers now: "row", "no row" or the refusal.
    QString authAnswer(int recNo, const QString &pid) const
    {
        const Result r = auth(recNo, pid);
        return r.ok ? (r.count() == 1 ? QStringLiteral("row") : QStringLiteral("no row")) : r.error;
    }

    // The row of this host (the tests connect from 127.0.0.1) for recNo.
    QString failures(int recNo) const
    {
        return rootValue(QStringLiteral("SELECT CONCAT(failures, '/', locks) FROM login_failures "
                                        "WHERE rec_no = %1 AND host = '127.0.0.1'")
                             .arg(recNo));
    }

    // As if the lock of recNo had run out.
    bool endLock(int recNo) const
    {
        return m_db->exec(QStringLiteral("UPDATE login_failures SET locked_until = UTC_TIMESTAMP() "
                                         "- INTERVAL 1 SECOND WHERE rec_no = %1")
                              .arg(recNo));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    // The seed removes every item, and with them their failure rows.
    void init()
    {
        QVERIFY(
            m_db->exec(QString::fromUtf8(kSeed) +
                       QStringLiteral("DELETE FROM network_tokens; DELETE FROM login_failures;")));
    }

    // Fifty wrong tokens for one record from one host at once, before any
    // failure is stored: no more tokens are judged than the limit lets
    // through, no call is lost to a deadlock, and every token judged is
    // counted. With the limit, nine answers, then the tenth locks the host
    // out, the right token too; with the limit at 0, all fifty are counted.
    // (Two nodes of a cluster counting at once can lose a count only there:
    // one server serialises the checks on the record's row.)
    void guessesAtOnce_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QString>("counted");
        QTest::addColumn<QString>("rightToken");
        QTest::newRow("limit 10") << "10" << 9 << "0/1" << lockedFor(1);
        QTest::newRow("counted, never locked") << "0" << 50 << "50/0"
                                               << "row";
    }
    void guessesAtOnce()
    {
        QFETCH(QString, limit);
        QFETCH(int, answered);
        QFETCH(QString, counted);
        QFETCH(QString, rightToken);
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '%1' WHERE name = 'login_fail_limit';")
                .arg(limit)));

        constexpr int callers = 50;
        QStringList tokens;
        for (int i = 0; i < callers; ++i)
            tokens << guess(Petr);

        const db::ConnectionSettings settings = m_db->client();
        std::latch ready(callers);
        QMutex lock;
        QStringList errors;
        int answers = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                db::Connection connection(settings);
                connection.handle(); // connected before the race starts
                ready.arrive_and_wait();
                const Result r =
                    ServerCall::run(connection, kAuth,
                                    {{"rec_no", int(Petr)}, {"pid", tokens.at(i)}, {"ip", "PC"}});
                QMutexLocker locked(&lock);
                if (r.ok)
                    ++answers;
                else
                    errors << r.error;
            });
        }
        for (auto &t : threads)
            t.join();
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '10' WHERE name = 'login_fail_limit';")));

        QCOMPARE(answers, answered);
        errors.removeAll(lockedFor(1));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(failures(Petr), counted);
        QCOMPARE(authAnswer(Petr, token(Petr)), rightToken);
    }

    // Each lock lasts twice as long as the one before, up to an hour: the
    // tenth wrong token says how long. A right token from the host clears
    // the count, not the growth; the growth is forgotten after a quiet time.
    void locksGrow()
    {
        for (const int minutes : {1, 2, 4, 8, 16, 32, 60}) {
            for (int i = 1; i < 10; ++i)
                QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
            QCOMPARE(authAnswer(Petr, guess(Petr)), lockedFor(minutes));
            QCOMPARE(authAnswer(Petr, token(Petr)), lockedFor(minutes));
            QVERIFY(endLock(Petr));
            if (minutes == 2) {
                for (int i = 1; i < 9; ++i)
                    QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
                QCOMPARE(authAnswer(Petr, token(Petr)), QStringLiteral("row"));
            }
        }
        QCOMPARE(failures(Petr), QStringLiteral("0/7"));

        QVERIFY(m_db->exec(QStringLiteral("UPDATE login_failures SET forget_after = "
                                          "UTC_TIMESTAMP() - INTERVAL 1 SECOND")));
        for (int i = 1; i < 10; ++i)
            QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
        QCOMPARE(authAnswer(Petr, guess(Petr)), lockedFor(1));
    }

    // Locked out, every call for that record from that host says so where
    // the user acts; the directory stays readable, anonymously. The record
    // from another host and another record from this one are not affected.
    void lockedCallsSayHowLong_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("answer");

        const QString locked = lockedFor(1);
        QTest::newRow("auth") << "CALL auth(:uid,:pid,:ip);" << QVariantMap{{"ip", "PC"}} << locked;
        QTest::newRow("chat_count") << "CALL chat_count(:uid,:pid);" << QVariantMap() << locked;
        QTest::newRow("list_select_mess")
            << "CALL list_select_mess(:uid,:pid);" << QVariantMap() << locked;
        QTest::newRow("chat_get") << "CALL chat_get(:uid,:pid,:sid,:dt);"
                                  << QVariantMap{{"sid", int(Anna)}, {"dt", QDateTime()}} << locked;
        QTest::newRow("chat_send")
            << "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"
            << QVariantMap{{"rid", int(Anna)}, {"anytext", "x"}, {"fn", QString()}} << locked;
        QTest::newRow("list_editimage")
            << "CALL list_editimage(:uid,:pid,:recno,:image)"
            << QVariantMap{{"recno", int(Petr)}, {"image", QByteArray("png")}} << locked;
        QTest::newRow("list_select_nosearch, anonymously")
            << "CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"
            << QVariantMap{{"branch", 13}, {"kinds", "1,"}} << "2:";
    }
    void lockedCallsSayHowLong()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, args);
        QFETCH(QString, answer);

        for (int i = 0; i < 10; ++i)
            auth(Petr, guess(Petr));
        const Result r = run(sql, merged(login(Petr, token(Petr)), args));
        QCOMPARE(r.ok ? r.join({"rec_no", "fqn"}) : r.error, answer);

        QCOMPARE(authAnswer(Anna, token(Anna)), QStringLiteral("row"));
        // The socket connection of the administrator is another host: "localhost".
        QVERIFY(rootValue(QStringLiteral("CALL auth(2, '%1', 'OTHER-PC');").arg(token(Petr)))
                    .startsWith(QLatin1String("2\t")));
    }

    // A client still polling with a token that has changed since is no
    // guesser: the same wrong token counts once. A right token clears the
    // count: nine wrong ones, then the right one, as often as it goes.
    void whatCounts()
    {
        const QString old = token(Petr, QStringLiteral("old"));
        for (int i = 0; i < 15; ++i)
            QCOMPARE(authAnswer(Petr, old), QStringLiteral("no row"));
        QCOMPARE(failures(Petr), QStringLiteral("1/0"));
        QCOMPARE(authAnswer(Petr, token(Petr)), QStringLiteral("row"));
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 9; ++i)
                QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
            QCOMPARE(authAnswer(Petr, token(Petr)), QStringLiteral("row"));
        }
        // Without a lock so far, nothing is left to tell.
        QCOMPARE(failures(Petr), QString());
    }

    // The count is committed before the call raises its refusal, and stays
    // committed even when the caller rolls its own transaction back.
    void failureStaysCounted()
    {
        db::Connection connection(m_db->client());
        const Result edit = ServerCall::run(
            connection,
            QStringLiteral("CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email);"),
            merged(login(Admin, guess(Admin)), {{"recno", int(Anna)}, {"title", "x"}}), false);
        QCOMPARE(edit.error, QStringLiteral("Неверный токен"));
        QCOMPARE(failures(Admin), QStringLiteral("1/0"));

        QVERIFY(ServerCall::run(connection, QStringLiteral("SET autocommit = 0"), {}, false).ok);
        const Result send = ServerCall::run(
            connection, QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"),
            merged(login(Admin, guess(Admin)), {{"rid", int(Anna)}, {"anytext", "x"}, {"fn", ""}}),
            false);
        QCOMPARE(send.error, QStringLiteral("Неверный токен"));
        QVERIFY(ServerCall::run(connection, QStringLiteral("ROLLBACK"), {}, false).ok);
        QCOMPARE(failures(Admin), QStringLiteral("2/0"));
    }

    // A check that cannot get its locks answers nothing, whatever the token:
    // the call fails and may be sent again, and nothing is counted. What it
    // waits for must not tell a right token from a wrong one: a shared lock
    // on the record's row (any call reading that row holds one) stops the
    // right token as it stops a wrong one. Once the lock is free, the same
    // token is judged, and a wrong one counted.
    void lockedCheckTellsNothing_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("right");

        const QString itemShared =
            QStringLiteral("SELECT rec_no FROM items WHERE rec_no = 2 LOCK IN SHARE MODE");
        const QString failuresForUpdate =
            QStringLiteral("SELECT failures FROM login_failures WHERE rec_no = 2 FOR UPDATE");
        QTest::newRow("item row shared, right token") << itemShared << true;
        QTest::newRow("item row shared, wrong token") << itemShared << false;
        QTest::newRow("failure row for update, right token") << failuresForUpdate << true;
        QTest::newRow("failure row for update, wrong token") << failuresForUpdate << false;
    }
    void lockedCheckTellsNothing()
    {
        QFETCH(QString, held);
        QFETCH(bool, right);

        // Logged in from there before: a right token writes nothing.
        QVERIFY(arrange(QStringLiteral("UPDATE items SET ip = 'PC' WHERE rec_no = 2")));
        QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
        db::Connection holder(m_db->admin());
        QVERIFY(ServerCall::run(holder, QStringLiteral("START TRANSACTION"), {}, false).ok);
        QVERIFY(ServerCall::run(holder, held).ok);

        // The guesser's way: give up on any lock at once.
        db::Connection client(m_db->client());
        QVERIFY(
            ServerCall::run(client, QStringLiteral("SET innodb_lock_wait_timeout = 0"), {}, false)
                .ok);
        const QString pid = right ? token(Petr) : guess(Petr);
        const QVariantMap args{{"rec_no", int(Petr)}, {"pid", pid}, {"ip", "PC"}};
        const Result r = ServerCall::run(client, kAuth, args);
        QVERIFY2(!r.ok, "answered while the record was locked");
        QVERIFY2(r.error.contains(QLatin1String("Lock wait timeout")), qPrintable(r.error));
        QVERIFY(r.rows.isEmpty());

        QVERIFY(ServerCall::run(holder, QStringLiteral("ROLLBACK"), {}, false).ok);
        QCOMPARE(failures(Petr), QStringLiteral("1/0"));
        const Result later = ServerCall::run(client, kAuth, args);
        QVERIFY2(later.ok, qPrintable(later.error));
        QCOMPARE(later.count(), right ? 1 : 0);
        QCOMPARE(failures(Petr), right ? QString() : QStringLiteral("2/0"));
    }

    // Rows older than the window go: a failure from this host clears out
    // those of other records that have nothing left to tell.
    void oldFailuresGo()
    {
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '1' WHERE name = 'login_fail_window';")));
        for (const int recNo : {int(Admin), int(Petr), int(Anna)})
            QCOMPARE(authAnswer(recNo, guess(recNo)), QStringLiteral("no row"));
        QCOMPARE(rootValue(QStringLiteral("SELECT COUNT(*) FROM login_failures")),
                 QStringLiteral("3"));
        QThread::sleep(2);
        QCOMPARE(authAnswer(Admin, guess(Admin)), QStringLiteral("no row"));
        QCOMPARE(rootValue(QStringLiteral("SELECT GROUP_CONCAT(rec_no) FROM login_failures")),
                 QStringLiteral("1"));
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '300' WHERE name = 'login_fail_window';")));
    }

    // With the limit at 0 failures are still counted, and nobody is locked out.
    void lockOutTurnedOff()
    {
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '0' WHERE name = 'login_fail_limit';")));
        for (int i = 0; i < 30; ++i)
            QCOMPARE(authAnswer(Petr, guess(Petr)), QStringLiteral("no row"));
        QCOMPARE(failures(Petr), QStringLiteral("30/0"));
        QCOMPARE(authAnswer(Petr, token(Petr)), QStringLiteral("row"));
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '10' WHERE name = 'login_fail_limit';")));
    }

    // ---------------------------------------------------------- network login

    // Turning network login off ends the logins it handed out, for good:
    // turning it on again does not bring them back. Password logins stay.
    void networkLoginOffEndsItsLogins()
    {
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\admin"}});
        QCOMPARE(net.count(), 1);
        const QString issued = net.at(0, "pid").asString();
        const QString addKind = QStringLiteral("CALL kinds_add(:uid,:pid,:name);");
        QCOMPARE(authAnswer(Admin, issued), QStringLiteral("row"));
        QCOMPARE(run(addKind, merged(login(Admin, issued), {{"name", "a"}})).count(), 1);

        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '0' WHERE name = 'network_login';")));
        QCOMPARE(authAnswer(Admin, issued), QStringLiteral("no row"));
        QCOMPARE(run(addKind, merged(login(Admin, issued), {{"name", "b"}})).error,
                 QStringLiteral("Неверный токен"));
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '1' WHERE name = 'network_login';")));
        QCOMPARE(authAnswer(Admin, issued), QStringLiteral("no row"));
        QCOMPARE(rootValue(QStringLiteral("SELECT COUNT(*) FROM network_tokens")),
                 QStringLiteral("0"));
        QCOMPARE(authAnswer(Admin, token(Admin)), QStringLiteral("row"));
    }
};

QTEST_GUILESS_MAIN(tst_Throttle)
#include "tst_throttle.moc"
