// The server as a whole through the client's own account, against a real
// server loaded from server/*.sql: the demo data scripts/demo loads, read
// through every family of calls, and what the account can do besides calling
// the procedures (nothing). Each test starts from the same small directory
// (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <thread>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_ClientAccount : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    // ------------------------------------------------------------- demo data

    // What scripts/demo relies on: the program started as DEMO\admin comes up
    // logged in as an administrator, with a directory worth looking at.
    void demoData()
    {
        QFile file(QStringLiteral(VELMO_SOURCE_DIR "/server/demo-data.sql"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY(arrange(QStringLiteral(
            "DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds; "
            "DELETE FROM branches; UPDATE settings SET value = '0';")));
        QVERIFY(m_db->exec(QString::fromUtf8(file.readAll())));

        // GetFQN with USERDOMAIN=DEMO and USERNAME=admin.
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\DEMO\\admin"}});
        QCOMPARE(net.count(), 1);
        const int admin = net.at(0, "rec_no").asInteger();
        const Result signedIn =
            run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                {{"rec_no", admin}, {"pid", net.at(0, "pid").asString()}, {"ip", "DEMO-PC"}});
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(signedIn.at(0, "isadmin").asInteger(), 1);
        // Everybody else logs in with the password "demo".
        QCOMPARE(run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                     {{"rec_no", 14}, {"pid", token(14, "demo")}, {"ip", QString()}})
                     .count(),
                 1);

        const Result kinds = run(QStringLiteral("CALL kinds_list;"));
        QVERIFY(kinds.count() >= 3);
        QString kindList;
        for (int i = 0; i < kinds.count(); ++i) {
            QVERIFY2(kinds.at(i, "image").asBytes().startsWith("\x89PNG"),
                     qPrintable(kinds.at(i, "name").asString()));
            kindList += kinds.at(i, "rec_no").asString() + ',';
        }

        const Result branches =
            run(QStringLiteral("CALL branches_select(:auth_branch);"), {{"auth_branch", -1}});
        QVERIFY(branches.count() >= 5);
        QVERIFY(
            branches.join({"path"}).contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+\\."))));

        const Result list =
            run(QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"),
                merged(login(-1, QString()), {{"branch", -1}, {"kinds", kindList}}));
        int pictures = 0;
        for (int i = 0; i < list.count(); ++i) {
            const QByteArray image = list.at(i, "image").asBytes();
            if (image.startsWith("\x89PNG") && image.size() >= 21)
                ++pictures;
        }
        QVERIFY2(pictures >= 50, qPrintable(QString::number(pictures)));
        QVERIFY(list.join({"parent"}).split('|').count(QStringLiteral("0")) < list.count());

        // Unread messages wait for the administrator, one of them a file.
        const QString pid = net.at(0, "pid").asString();
        const Result unread = run(QStringLiteral("CALL chat_count(:uid,:pid);"), login(admin, pid));
        QVERIFY(unread.count() >= 2);
        bool fileFound = false;
        for (int i = 0; i < unread.count() && !fileFound; ++i) {
            const Result chat = run(
                QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                merged(login(admin, pid), {{"sid", unread.at(i, "sender").asInteger()},
                                           {"dt", QDateTime::currentDateTime().addMonths(-12)}}));
            for (int m = 0; m < chat.count(); ++m) {
                const QString fn = chat.at(m, "fn").asString();
                if (fn.size() == 32) {
                    fileFound =
                        run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).count() == 1;
                }
            }
        }
        QVERIFY(fileFound);
    }

    // ------------------------------------------------------------- privileges

    void clientRights_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("read items") << "SELECT * FROM items";
        QTest::newRow("read tokens") << "SELECT pid FROM items";
        QTest::newRow("read branch texts") << "SELECT title FROM branches";
        QTest::newRow("read files") << "SELECT * FROM files";
        QTest::newRow("read messages") << "SELECT * FROM messages";
        QTest::newRow("read kinds") << "SELECT * FROM kinds";
        QTest::newRow("change a setting") << "UPDATE settings SET value = '1'";
        QTest::newRow("change an item") << "UPDATE items SET isadmin = 1";
        QTest::newRow("add an item") << "INSERT INTO items (title) VALUES ('x')";
        QTest::newRow("move a branch by hand")
            << "UPDATE branches SET parent = 0 WHERE rec_no = 13";
        QTest::newRow("renumber a branch") << "UPDATE branches SET rec_no = 99 WHERE rec_no = 13";
        QTest::newRow("delete branches") << "DELETE FROM branches";
        // a held row that every move writes would hold up every move
        QTest::newRow("hold the moves' row") << "SELECT moves FROM tree_moves FOR UPDATE";
        QTest::newRow("begin a move by hand") << "CALL velmo_begin_move('items')";
        QTest::newRow("hold an entry's row") << "CALL velmo_claim('items', 4)";
        QTest::newRow("place an item by hand") << "CALL velmo_place_item(1, 11, 4, @b, @p)";
        QTest::newRow("set the counters by hand") << "CALL velmo_own_counters()";
        QTest::newRow("helper procedure") << "CALL velmo_fix_subtree_paths(10)";
        QTest::newRow("helper function") << "SELECT velmo_is_admin(1)";
        QTest::newRow("helper procedure with a login") << "CALL velmo_require_admin(1, '')";
        QTest::newRow("create a procedure") << "CREATE PROCEDURE p() SELECT 1";
    }
    void clientRights()
    {
        QFETCH(QString, sql);
        const Result r = run(sql, {}, false);
        QVERIFY2(!r.ok, "the client account was allowed to do this");
        QCOMPARE(
            value(QStringLiteral("SELECT CONCAT((SELECT COUNT(*) FROM items WHERE isadmin = 1), "
                                 "'/', (SELECT COUNT(*) FROM branches))")),
            QStringLiteral("1/5"));
    }

    // The calls the program gives up at its end go on running on the server
    // (as their definer, out of the account's own reach): the program ends
    // them by number and the key of the session, and a caller that names a
    // session by anything it can learn (its number, its port, a key of its
    // own) ends nothing.
    void sessionEndedByItsOwnKeyOnly()
    {
        db::Connection left(m_db->client());
        std::jthread waiting([&] {
            try {
                ServerCall::run(left, QStringLiteral("DO SLEEP(30)"), {}, false);
            } catch (...) {
            }
        });
        const QString session = sleeper(QStringLiteral("id"));
        QVERIFY(session != QLatin1String("no row"));
        const db::Connection::Session given = left.interrupt();
        QCOMPARE(QString::number(given.id), session);

        QVERIFY(endsNothing(session.toInt(), given.key));
        QVERIFY(run(QStringLiteral("CALL session_end(:session,:key);"),
                    {{"session", session.toInt()}, {"key", QString::fromLatin1(given.key)}}, false)
                    .ok);
        QTRY_COMPARE(sleeper(QStringLiteral("id")), QStringLiteral("no row"));
    }

    // Another account's session in the same database (an administrator, a
    // backup) is out of reach, whatever the client account names.
    void otherAccountsSessionsSurvive()
    {
        db::Connection administrator(m_db->admin());
        std::jthread sleeping(
            [&] { ServerCall::run(administrator, QStringLiteral("SELECT SLEEP(60)")); });
        const QString session = sleeper(QStringLiteral("id"));
        {
            // The sleep lasts through all the tries, however long they take,
            // and is then cut short, or whenever a check fails.
            const auto wake =
                qScopeGuard([&] { m_db->exec(QStringLiteral("KILL QUERY ") + session); });
            QVERIFY(session != QLatin1String("no row"));
            QVERIFY(endsNothing(session.toInt(), QByteArray()));
        }
        sleeping.join();
        // The session itself goes on.
        const Result after =
            ServerCall::run(administrator, QStringLiteral("SELECT CONNECTION_ID()"));
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(asText(after.rows.at(0).at(0)), session);
    }

private:
    // The session of this database that sleeps now: what `what` says of it.
    QString sleeper(const QString &what) const
    {
        const QString sql =
            QStringLiteral("SELECT %1 FROM information_schema.processlist WHERE db = DATABASE() "
                           "AND info LIKE '%SLEEP(%' AND id <> CONNECTION_ID()")
                .arg(what);
        const QDeadlineTimer deadline(5000);
        QString found = value(sql);
        while (found == QLatin1String("no row") && !deadline.hasExpired()) {
            QTest::qWait(20);
            found = value(sql);
        }
        return found;
    }

    // Names the session to session_end in every way a caller could, but for
    // its key: its port (as text and as a number), no key, a key of the caller's own
    // session (which holds that key's lock) and one other key. The session
    // still sleeps after each.
    bool endsNothing(int session, const QByteArray &sessionKey) const
    {
        db::Connection caller(m_db->client());
        const QString ownKey = QStringLiteral("caller's own key");
        const Result claim = ServerCall::run(
            caller, QStringLiteral("SELECT GET_LOCK(CONCAT('velmo-', SHA2(:key, 224)), 0)"),
            {{"key", ownKey}});
        if (!claim.ok || asText(claim.rows.at(0).at(0)) != QLatin1String("1"))
            return false;
        const QString port = sleeper(QStringLiteral("SUBSTRING_INDEX(host, ':', -1)"));
        const QVariantList named{port, port.toInt(), QString(), ownKey,
                                 QString(QString::fromLatin1(sessionKey).toUpper() + u'0')};
        for (const QVariant &key : named) {
            const Result r =
                ServerCall::run(caller, QStringLiteral("CALL session_end(:session,:key);"),
                                {{"session", session}, {"key", key}}, false);
            QTest::qWait(100);
            if (!r.ok || sleeper(QStringLiteral("id")) != QString::number(session)) {
                qWarning("ended by the key %s", qPrintable(key.toString()));
                return false;
            }
        }
        return true;
    }
};

QTEST_GUILESS_MAIN(tst_ClientAccount)
#include "tst_clientaccount.moc"
