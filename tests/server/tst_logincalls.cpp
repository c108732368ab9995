// Login and tokens on the server as the program meets them: the password
// login and the row it reads, finding one's own record by title or e-mail,
// network login and the tokens it hands out, and a new password. Every
// statement is sent as the client's own account against a real server loaded
// from server/*.sql; each test starts from the same small directory
// (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_LoginCalls : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void auth_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("rows");

        QTest::newRow("right token") << int(Petr) << token(Petr) << 1;
        QTest::newRow("upper-case token") << int(Petr) << token(Petr).toUpper() << 0;
        QTest::newRow("token of another user") << int(Petr) << token(Anna) << 0;
        QTest::newRow("wrong password") << int(Petr) << token(Petr, "wrong") << 0;
        QTest::newRow("item without password, empty token") << int(Keeper) << QString() << 0;
        QTest::newRow("record 0, empty token") << 0 << QString() << 0;
        QTest::newRow("nobody") << -1 << QString() << 0;
        QTest::newRow("quote in the token") << int(Petr) << QStringLiteral("' OR '1'='1") << 0;
    }
    void auth()
    {
        QFETCH(int, recNo);
        QFETCH(QString, pid);
        QFETCH(int, rows);

        const Result r = run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                             {{"rec_no", recNo}, {"pid", pid}, {"ip", "PC-42"}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), rows);
        // The host name is remembered only for a login that succeeded.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM items WHERE ip = 'PC-42'")),
                 QString::number(rows));
    }

    // Both callers read the same row: the login its user fields, the
    // connection test rec_no and branch.
    void authRow()
    {
        const Result r = run(QStringLiteral("CALL auth(:uid,:pid,:ip);"),
                             {{"uid", int(Admin)}, {"pid", token(Admin)}, {"ip", QString()}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.join({"rec_no", "branch", "title", "info1", "info2", "email", "isadmin"}),
                 QStringLiteral("1:12:Админ Главный:Администратор:101:admin@velmo.test:1"));
        QCOMPARE(r.at(0, "image").asBytes(), QByteArray("admin-picture"));
    }

    void authGetId_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");

        QTest::newRow("title, other case") << QString() << "анна КУЗНЕЦОВА"
                                           << "3";
        QTest::newRow("e-mail, other case") << QString() << "ANNA@velmo.test"
                                            << "3";
        QTest::newRow("part of a title") << QString() << "Анна"
                                         << "";
        QTest::newRow("empty") << QString() << ""
                               << "";
        // Items without an e-mail must not all match an empty text.
        QTest::newRow("blank") << QString() << "   "
                               << "";
        QTest::newRow("wildcard") << QString() << "%"
                                  << "";
        QTest::newRow("two items of that name") << "INSERT INTO items (rec_no, branch, kind, "
                                                   "title) VALUES (8, 20, 1, 'Анна Кузнецова');"
                                                << "Анна Кузнецова"
                                                << "3|8";
    }
    void authGetId()
    {
        QFETCH(QString, setup);
        QFETCH(QString, text);
        QFETCH(QString, found);

        QVERIFY(arrange(setup));
        const Result r = run(QStringLiteral("CALL auth_getid(:u_title);"), {{"u_title", text}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QStringList ids;
        for (const auto &row : r.rows)
            ids << QString::number(row.at(0).asInteger()); // read by position
        QCOMPARE(ids.join(QLatin1Char('|')), found);
    }

    void authNetwork_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("fqn");
        QTest::addColumn<int>("found");

        QTest::newRow("stored account") << QString() << "\\\\TEST\\petr" << int(Petr);
        QTest::newRow("other case") << QString() << "\\\\test\\PETR" << 0;
        QTest::newRow("trailing blank") << QString() << "\\\\TEST\\petr " << 0;
        QTest::newRow("unknown account") << QString() << "\\\\TEST\\nobody" << 0;
        // What a client without USERDOMAIN and USERNAME sends.
        QTest::newRow("environment unset")
            << "UPDATE items SET fqn = '\\\\\\\\\\\\' WHERE rec_no = 2;"
            << "\\\\\\" << 0;
        QTest::newRow("empty") << "UPDATE items SET fqn = '' WHERE rec_no = 2;"
                               << "" << 0;
        QTest::newRow("wildcard") << QString() << "%" << 0;
        QTest::newRow("network login switched off")
            << "UPDATE settings SET value = '0' WHERE name = 'network_login';"
            << "\\\\TEST\\petr" << 0;
    }
    void authNetwork()
    {
        QFETCH(QString, setup);
        QFETCH(QString, fqn);
        QFETCH(int, found);

        QVERIFY(arrange(setup));
        const Result r = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                             {{"uid", -1}, {"pid", QString()}, {"fqn", fqn}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), found ? 1 : 0);
        if (!found)
            return;
        QCOMPARE(r.at(0, "rec_no").asInteger(), found);
        // A token of the server's own making, never the password token.
        const QString pid = r.at(0, "pid").asString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pid).hasMatch());
        QVERIFY(pid != token(found));
        QCOMPARE(run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                     {{"rec_no", found}, {"pid", pid}, {"ip", QString()}})
                     .count(),
                 1);
    }

    // A user known only by network account gets a token of its own, which
    // then logs in like any other. Each login gets a new one; the earlier
    // ones keep working until the password changes.
    void networkLoginWithoutPassword()
    {
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\keeper"}});
        QVERIFY2(net.ok, qPrintable(net.error));
        QCOMPARE(net.count(), 1);
        const QString pid = net.at(0, "pid").asString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pid).hasMatch());
        const Result signedIn = run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                                    {{"rec_no", int(Keeper)}, {"pid", pid}, {"ip", QString()}});
        QCOMPARE(signedIn.count(), 1);
        const Result again = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                                 {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\keeper"}});
        const QString second = again.at(0, "pid").asString();
        QVERIFY(second != pid);
        const auto logsIn = [&](const QString &pid) {
            return run(QStringLiteral("CALL list_selectone(:uid,:pid,:recno)"),
                       merged(login(Keeper, pid), {{"recno", int(Keeper)}}))
                       .count() == 1;
        };
        QVERIFY(logsIn(pid));
        QVERIFY(logsIn(second));

        QVERIFY(run(QStringLiteral("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"),
                    merged(login(Admin, token(Admin)),
                           {{"recno", int(Keeper)}, {"newpid", token(Keeper, "new")}}),
                    false)
                    .ok);
        QVERIFY(!logsIn(pid));
        QVERIFY(!logsIn(second));
        QVERIFY(logsIn(token(Keeper, "new")));
    }

    // The token set by the editor is the one the item logs in with.
    void passwordThenLogin()
    {
        const QString newPid = token(Anna, QStringLiteral("секрет"));
        QVERIFY(run(QStringLiteral("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"),
                    merged(login(Admin, token(Admin)), {{"recno", Anna}, {"newpid", newPid}}),
                    false)
                    .ok);
        const auto tryLogin = [&](const QString &pid) {
            return run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                       {{"rec_no", int(Anna)}, {"pid", pid}, {"ip", QString()}})
                .count();
        };
        QCOMPARE(tryLogin(newPid), 1);
        QCOMPARE(tryLogin(token(Anna)), 0);
    }
};

QTEST_GUILESS_MAIN(tst_LoginCalls)
#include "tst_logincalls.moc"
