// What a call leaves behind in the session that made it: no row lock, even
// when the caller has turned autocommit off, so that nobody holding the
// client's account can keep a row locked across calls and queue every login
// of a user behind it. Run as the client's own account against a real server
// loaded from server/*.sql.

#include "platform/db/Connection.h"
#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_HeldLocks : public QObject, private ServerFixture {
    Q_OBJECT

    static QString sessionOf(db::Connection &connection)
    {
        return asText(
            ServerCall::run(connection, QStringLiteral("SELECT CONNECTION_ID()")).rows.at(0).at(0));
    }

    // The row locks a session holds now. The server refreshes the table only
    // when nobody has read it for 0.1 s.
    QString locksOf(const QString &session) const
    {
        QThread::msleep(150);
        return value(QStringLiteral("SELECT IFNULL(SUM(trx_lock_structs), 0) FROM "
                                    "information_schema.INNODB_TRX WHERE trx_mysql_thread_id = %1")
                         .arg(session));
    }

    // Whether the session waits for a lock now.
    bool waitsForALock(const QString &session) const
    {
        QThread::msleep(150);
        return value(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                    "trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = %1")
                         .arg(session)) == QLatin1String("1");
    }

    // Branch rows held as the client account's plain statement can hold
    // them, left open.
    static bool holdBranches(db::Connection &holder, const QString &which)
    {
        return ServerCall::run(holder, QStringLiteral("SET autocommit = 0"), {}, false).ok &&
               ServerCall::run(holder,
                               QStringLiteral("UPDATE branches SET path = '' WHERE ") + which, {},
                               false)
                   .ok;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init()
    {
        QVERIFY(arrange(QString::fromUtf8(kSeed) +
                        QStringLiteral("DELETE FROM login_failures; DELETE FROM network_tokens; "
                                       "UPDATE settings SET value = '10' "
                                       "WHERE name = 'login_fail_limit';")));
    }

    // Every call, done and refused, with autocommit off: the session holds
    // no lock once it has its answer.
    void callsLeaveNoLock_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<QString>("answer"); // the refusal, or "" when done

        const QVariantMap petr = login(Petr, token(Petr));
        const QVariantMap admin = login(Admin, token(Admin));
        const QVariantMap wrong = login(Admin, kWrongToken);
        const QString send = "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);";

        QTest::newRow("auth") << "CALL auth(:uid,:pid,'PC');" << petr << "";
        QTest::newRow("auth, wrong token") << "CALL auth(:uid,:pid,'PC');" << wrong << "";
        QTest::newRow("auth_network")
            << "CALL auth_network(-1,'','\\\\\\\\TEST\\\\petr');" << QVariantMap() << "";
        QTest::newRow("auth_setpassword")
            << "CALL auth_setpassword(:uid,:pid,3,'0123456789abcdef0123456789abcdef');" << admin
            << "";
        QTest::newRow("chat_send")
            << send << merged(petr, {{"rid", Admin}, {"anytext", "Привет"}}) << "";
        QTest::newRow("chat_send, refused")
            << send << merged(petr, {{"rid", Admin}, {"anytext", ""}}) << "Пустое сообщение";
        QTest::newRow("chat_send, wrong token")
            << send << merged(wrong, {{"rid", Petr}, {"anytext", "x"}}) << "Неверный токен";
        QTest::newRow("chat_count") << "CALL chat_count(:uid,:pid);" << petr << "";
        QTest::newRow("chat_get") << "CALL chat_get(:uid,:pid,1,NULL);" << petr << "";
        QTest::newRow("chat_delete, refused")
            << "CALL chat_delete(:uid,:pid,1,99);" << petr << "Сообщение не найдено";
        QTest::newRow("file_post") << "CALL file_post(:uid,:pid,'data');" << petr << "";
        QTest::newRow("list_select_nosearch")
            << "CALL list_select_nosearch(:uid,:pid,12,'1,2,3');" << petr << "";
        QTest::newRow("list_select_search")
            << "CALL list_select_search(:uid,:pid,-1,'анна','1,2,3');" << petr << "";
        QTest::newRow("list_select_mess") << "CALL list_select_mess(:uid,:pid);" << petr << "";
        QTest::newRow("list_selectone") << "CALL list_selectone(:uid,:pid,2);" << petr << "";
        QTest::newRow("list_selectone, refused")
            << "CALL list_selectone(:uid,:pid,3);" << petr << "Недостаточно прав";
        QTest::newRow("list_add") << "CALL list_add(:uid,:pid,1,'Новый',11,4,'','');" << admin
                                  << "";
        QTest::newRow("list_addedit")
            << "CALL list_addedit(:uid,:pid,1,'Новый',11,4,'','','','');" << admin << "";
        QTest::newRow("list_edit") << "CALL list_edit(:uid,:pid,3,'Анна','','','');" << admin << "";
        QTest::newRow("list_editadv")
            << "CALL list_editadv(:uid,:pid,5,0,0,0,0,3,11,6,'');" << admin << "";
        QTest::newRow("list_editimage") << "CALL list_editimage(:uid,:pid,2,'png');" << petr << "";
        QTest::newRow("list_moveitem") << "CALL list_moveitem(5,6);" << QVariantMap() << "";
        QTest::newRow("list_moveitem, refused")
            << "CALL list_moveitem(4,5);" << QVariantMap()
            << "Запись нельзя вложить в неё саму или во вложенную в неё";
        QTest::newRow("list_remove, refused")
            << "CALL list_remove(:uid,:pid,4);" << admin << "Содержит дочерние элементы";
        QTest::newRow("branches_select") << "CALL branches_select(10);" << QVariantMap() << "";
        QTest::newRow("branches_movebranch")
            << "CALL branches_movebranch(11,20);" << QVariantMap() << "";
        QTest::newRow("branches_remove, refused")
            << "CALL branches_remove(:uid,:pid,10);" << admin << "Содержит дочерние элементы";
        QTest::newRow("kinds_add") << "CALL kinds_add(:uid,:pid,'Новый тип');" << admin << "";
        QTest::newRow("kinds_edit")
            << "CALL kinds_edit(:uid,:pid,2,'Комната',1,0,NULL);" << admin << "";
        QTest::newRow("kinds_delete, refused")
            << "CALL kinds_delete(:uid,:pid,1);" << admin << "Этот тип есть у записей справочника";
    }
    void callsLeaveNoLock()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, answer);

        db::Connection caller(m_db->client());
        QVERIFY(ServerCall::run(caller, QStringLiteral("SET autocommit = 0"), {}, false).ok);
        const Result r = ServerCall::run(caller, sql, binds);
        QCOMPARE(r.ok ? QString() : r.error, answer);
        QCOMPARE(locksOf(sessionOf(caller)), QStringLiteral("0"));
    }

    // A session with autocommit off has made a call that read a user's row;
    // a wrong token for that user is then checked with no time limit. The
    // check does not wait for the first session, and the user's own right
    // token, from another host, is answered within a second.
    void nothingHeldLocksAUserOut()
    {
        db::Connection holder(m_db->client());
        QVERIFY(ServerCall::run(holder, QStringLiteral("SET autocommit = 0"), {}, false).ok);
        QCOMPARE(ServerCall::run(holder,
                                 QStringLiteral("CALL chat_send(:uid,:pid,:rid,'','',0,-1);"),
                                 merged(login(Petr, token(Petr)), {{"rid", Admin}}))
                     .error,
                 QStringLiteral("Пустое сообщение"));

        db::Connection guesser(m_db->client());
        QVERIFY(ServerCall::run(guesser,
                                QStringLiteral("SET max_statement_time = 0, "
                                               "innodb_lock_wait_timeout = 30"),
                                {}, false)
                    .ok);
        const QString guesserSession = sessionOf(guesser);
        std::atomic<bool> guessed = false;
        Result guess;
        std::thread guessing([&] {
            guess = ServerCall::run(guesser, QStringLiteral("CALL auth(1, :pid, 'PC');"),
                                    {{"pid", kWrongToken}});
            guessed = true;
        });
        // The guess is answered, or it waits behind the first session.
        QElapsedTimer clock;
        clock.start();
        while (!guessed && !waitsForALock(guesserSession) && clock.elapsed() < 5000) {
        }

        const QString own = rootValue(QStringLiteral("SET innodb_lock_wait_timeout = 1; "
                                                     "CALL auth(1, '%1', 'OTHER-PC');")
                                          .arg(token(Admin)));

        QVERIFY(ServerCall::run(holder, QStringLiteral("ROLLBACK"), {}, false).ok);
        guessing.join();
        QVERIFY2(own.startsWith(QLatin1String("1\t")), qPrintable(own));
        QVERIFY2(guess.ok, qPrintable(guess.error));
        QCOMPARE(guess.count(), 0);
        QCOMPARE(rootValue(QStringLiteral("SELECT failures FROM login_failures WHERE rec_no = 1")),
                 QStringLiteral("1"));
    }

    // A caller cuts its own calls off at random within their first 0.6 ms,
    // by a session limit or one set for the call, with autocommit on and off
    // and inside a transaction it opened. Nothing stays held: the session
    // holds no lock, and the moved user's own calls are answered at once.
    void cutOffCallsLeaveNoLock()
    {
        db::Connection cutter(m_db->client());
        const QString session = sessionOf(cutter);
        // After every try: a lock left on the user's row fails this at once.
        db::Connection user(m_db->client());
        QVERIFY(ServerCall::run(user, QStringLiteral("SET innodb_lock_wait_timeout = 0"), {}, false)
                    .ok);
        QRandomGenerator random(36);
        for (int i = 0; i < 800; ++i) {
            const QString limit = QString::number(20 + random.bounded(581)) + QStringLiteral("e-6");
            ServerCall::run(cutter, QStringLiteral("SET autocommit = %1").arg(i % 2), {}, false);
            if (i % 3 == 0)
                ServerCall::run(cutter, QStringLiteral("START TRANSACTION"), {}, false);
            if (i % 4 < 2) {
                ServerCall::run(cutter, QStringLiteral("SET STATEMENT max_statement_time = %1 FOR "
                                                       "CALL list_moveitem(%2,0)")
                                            .arg(limit)
                                            .arg(Petr));
            } else {
                ServerCall::run(cutter, QStringLiteral("SET max_statement_time = ") + limit, {},
                                false);
                ServerCall::run(cutter, QStringLiteral("CALL list_moveitem(%1,0)").arg(Petr));
                // itself cut off at times
                while (!ServerCall::run(cutter, QStringLiteral("SET max_statement_time = 0"), {},
                                        false)
                            .ok) {
                }
            }
            const Result own = ServerCall::run(user, QStringLiteral("CALL auth(:uid,:pid,'PC');"),
                                               login(Petr, token(Petr)));
            QVERIFY2(own.ok, qPrintable(QStringLiteral("try %1: %2").arg(i).arg(own.error)));
        }

        QCOMPARE(locksOf(session), QStringLiteral("0"));
        for (const QString &call : {QStringLiteral("CALL auth(:uid,:pid,'PC');"),
                                    QStringLiteral("CALL chat_count(:uid,:pid);")}) {
            QElapsedTimer clock;
            clock.start();
            const Result r = run(call, login(Petr, token(Petr)));
            QVERIFY2(r.ok, qPrintable(call + QStringLiteral(": ") + r.error));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(call));
        }
    }

    // Token checks cut off within their first 0.3 to 0.7 ms: every wrong
    // token the server judged is counted, so a cut-off never buys a guess.
    // The judgements are noted where no rollback undoes them.
    void cutOffTokenChecksCountEveryGuess()
    {
        if (value(QStringLiteral("SELECT @@wsrep_on")) == QStringLiteral("1"))
            QSKIP("A cluster node commits no transaction that writes an Aria table as well: the "
                  "notes of the judgements need one server");
        const QString body =
            m_db->column(QStringLiteral("SELECT body FROM mysql.proc WHERE db = DATABASE() AND "
                                        "name = 'velmo_token_matches'"))
                .value(0);
        QVERIFY(!body.isEmpty());
        QVERIFY(
            arrange(QStringLiteral(
                        "UPDATE settings SET value = '0' WHERE name = 'login_fail_limit';\n"
                        "CREATE TABLE IF NOT EXISTS fx_judged (token VARCHAR(100)) ENGINE=Aria;\n"
                        "DELETE FROM fx_judged;\n"
                        "DROP FUNCTION IF EXISTS fx_token_matches;\n"
                        "DELIMITER //\n"
                        "CREATE FUNCTION fx_token_matches(p_stored TEXT, p_token TEXT) "
                        "RETURNS TINYINT NO SQL %1//\n"
                        "DROP FUNCTION velmo_token_matches//\n"
                        "CREATE FUNCTION velmo_token_matches(p_stored TEXT, p_token TEXT) "
                        "RETURNS TINYINT MODIFIES SQL DATA BEGIN "
                        "INSERT INTO fx_judged VALUES (p_token); "
                        "RETURN fx_token_matches(p_stored, p_token); END//\n"
                        "DELIMITER ;\n")
                        .arg(body)));

        db::Connection guesser(m_db->client());
        QRandomGenerator random(36);
        for (int i = 0; i < 300; ++i) {
            const QString guess = QString::number(random.generate64(), 16).rightJustified(32, u'0');
            ServerCall::run(guesser,
                            QStringLiteral("SET STATEMENT max_statement_time = %1e-6 FOR "
                                           "CALL auth(%2, :pid, 'PC')")
                                .arg(300 + random.bounded(401))
                                .arg(Petr),
                            {{"pid", guess}});
        }
        // One check that runs to its end: the notes are made.
        QCOMPARE(ServerCall::run(guesser, QStringLiteral("CALL auth(:uid,:pid,'PC');"),
                                 login(Petr, kWrongToken))
                     .count(),
                 0);
        const QString judged = value(QStringLiteral("SELECT COUNT(DISTINCT token) FROM fx_judged"));
        QVERIFY(judged.toInt() >= 1);
        QCOMPARE(value(QStringLiteral("SELECT SUM(failures) FROM login_failures WHERE rec_no = %1")
                           .arg(Petr)),
                 judged);
    }

    // A branch row held by a plain statement of the client account, which
    // its column rights allow, left open: every read of that branch is
    // answered at once, logged in or not.
    void heldBranchesHoldNoRead_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");

        const QVariantMap petr = login(Petr, token(Petr));
        const QVariantMap nobody = login(-1, QString());
        const QString list = "CALL list_select_nosearch(:uid,:pid,12,'1,2,3');";
        const QString search = "CALL list_select_search(:uid,:pid,12,'петр','1,2,3');";
        QTest::newRow("list, anonymous") << list << nobody;
        QTest::newRow("list, logged in") << list << petr;
        QTest::newRow("search, anonymous") << search << nobody;
        QTest::newRow("search, logged in") << search << petr;
        QTest::newRow("auth") << "CALL auth(:uid,:pid,'PC');" << petr;
        QTest::newRow("branches_select") << "CALL branches_select(10);" << QVariantMap();
        QTest::newRow("list_selectone") << "CALL list_selectone(:uid,:pid,2);" << petr;
    }
    void heldBranchesHoldNoRead()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);

        db::Connection holder(m_db->client());
        QVERIFY(holdBranches(holder, QStringLiteral("rec_no BETWEEN 1 AND 30")));
        QElapsedTimer clock;
        clock.start();
        const Result r = run(sql, binds);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.count() > 0);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // A branch row held by the account's plain statement left open, and
    // three sessions that keep calling what must wait for it: every other
    // move and save goes through at once, as neither touches that row nor
    // waits for those that do.
    void heldRowsHoldUpOnlyWhatTouchesThem_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QVariantMap>("waitingBinds");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");

        const QVariantMap admin = login(Admin, token(Admin));
        const QString editadv =
            "CALL list_editadv(:uid,:pid,:recno,0,0,0,0,-1,:branch,:parent,'');";
        const QVariantMap intoHeld =
            merged(admin, {{"recno", Store}, {"branch", 11}, {"parent", 0}});
        QTest::newRow("a move of another branch")
            << "CALL branches_movebranch(11,20);" << QVariantMap()
            << "CALL branches_movebranch(13,20);" << QVariantMap();
        QTest::newRow("a move of an item")
            << editadv << intoHeld << "CALL list_moveitem(7,4);" << QVariantMap();
        QTest::newRow("a parent change")
            << editadv << intoHeld << editadv
            << merged(admin, {{"recno", Keeper}, {"branch", 20}, {"parent", Room}});
        QTest::newRow("a save that moves nothing")
            << editadv << intoHeld << editadv
            << merged(admin, {{"recno", Petr}, {"branch", 13}, {"parent", 0}});
    }
    void heldRowsHoldUpOnlyWhatTouchesThem()
    {
        QFETCH(QString, waiting);
        QFETCH(QVariantMap, waitingBinds);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);

        db::Connection holder(m_db->client());
        QVERIFY(holdBranches(holder, QStringLiteral("rec_no = 11")));
        std::atomic<bool> done = false;
        std::atomic<int> passed = 0; // calls of the waiting that went through
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                while (!done)
                    passed += run(waiting, waitingBinds, false).ok;
            });
        QThread::msleep(300);

        QElapsedTimer clock;
        clock.start();
        const Result r = run(sql, binds, false);
        const qint64 took = clock.elapsed();
        const int passedWhileHeld = passed;
        done = true;
        QVERIFY(ServerCall::run(holder, QStringLiteral("ROLLBACK"), {}, false).ok);
        for (auto &w : waiters)
            w.join();
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(passedWhileHeld, 0); // they did wait for the held row
    }
};

QTEST_GUILESS_MAIN(tst_HeldLocks)
#include "tst_heldlocks.moc"
