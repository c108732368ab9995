// The directory server as the program meets it: every statement the client
// sends, run through the database layer as the client's own account against a
// real server loaded from server/*.sql. Each test starts from the same small
// directory (seed()).

#include "SeedDirectory.h"
#include "ServerCall.h"
#include "TestDatabase.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

// Qt Test runs init() before every test function and every data row, so each case starts from the
// seed directory. The TestDatabase in m_db is created once in initTestCase() and shared by all
// cases. Each statement goes through run(), which chooses the client or the admin account.
class tst_Procedures : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // Binds are matched to the named placeholders in sql. Callers pass open = false for statements
    // that change data, such as INSERT, UPDATE, chat_send, chat_delete and auth_setpassword.
    // asClient defaults to true, so a test speaks as the client account unless it asks otherwise.
    Result run(const QString &sql, const QVariantMap &binds = {}, bool open = true,
               bool asClient = true) const
    {
        return ServerCall::run(asClient ? m_db->client() : m_db->admin(), sql, binds, open);
    }

    // One value read with full rights, for checking what a call changed.
    QString value(const QString &sql) const
    {
        // Runs with asClient = false, that is as the admin account. A check therefore sees the
        // table even where the client's grants would hide it, as clientRights needs.
        const Result r = run(sql, {}, true, false);
        // A failed read returns "error: " and the message instead of an empty string, so a
        // QCOMPARE against an expected value fails and shows why.
        if (!r.ok)
            return QStringLiteral("error: ") + r.error;
        // Only the first column of the first row is used; an empty result gives "no row", which no
        // expected value equals.
        return r.count() ? asText(r.rows.at(0).at(0)) : QStringLiteral("no row");
    }

    // Data rows with nothing to prepare pass an empty QString, and the tests still QVERIFY the
    // result, so an empty setup has to count as success.
    bool arrange(const QString &sql) const { return SeedDirectory::arrange(*m_db, sql); }

private Q_SLOTS:
    // If this QVERIFY2 fails, Qt Test runs no test function at all, and the database's own error
    // text is printed.
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    // kSeed is UTF-8 text; fromUtf8 keeps the Cyrillic titles intact before they reach the server.
    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    // ------------------------------------------------------------------ login

    void auth_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("rows");

        // rows is the number of rows auth returns. Only the exact token of the matching record
        // gets its row back.
        QTest::newRow("right token") << int(Petr) << token(Petr) << 1;
        // The comparison is exact as to case: the same token in upper case is refused.
        QTest::newRow("upper-case token") << int(Petr) << token(Petr).toUpper() << 0;
        QTest::newRow("token of another user") << int(Petr) << token(Anna) << 0;
        QTest::newRow("wrong password") << int(Petr) << token(Petr, "wrong") << 0;
        // An empty token gets no row, whether for an item without a password, for record 0 or for
        // -1.
        QTest::newRow("item without password, empty token") << int(Keeper) << QString() << 0;
        QTest::newRow("record 0, empty token") << 0 << QString() << 0;
        QTest::newRow("nobody") << -1 << QString() << 0;
        // The quotes travel as a bound value, so the text is compared as data and matches no
        // token.
        QTest::newRow("quote in the token") << int(Petr) << QStringLiteral("' OR '1'='1") << 0;
    }
    void auth()
    {
        QFETCH(int, recNo);
        QFETCH(QString, pid);
        QFETCH(int, rows);

        // The ip value is a host name marker that auth() later counts in items.
        const Result r = run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                             {{"rec_no", recNo}, {"pid", pid}, {"ip", "PC-42"}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // A refused login is not an error: r.ok stays true and the result simply has no row, which
        // is why ok and count are checked separately.
        QCOMPARE(r.count(), rows);
        // The host name is remembered only for a login that succeeded.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM items WHERE ip = 'PC-42'")),
                 QString::number(rows));
    }

    // Both callers read the same row: the login its user fields, the
    // connection test rec_no and branch.
    void authRow()
    {
        // The record is bound as :uid here rather than :rec_no; binds follow the placeholder
        // names, so both spellings reach the same first parameter.
        const Result r = run(QStringLiteral("CALL auth(:uid,:pid,:ip);"),
                             {{"uid", int(Admin)}, {"pid", token(Admin)}, {"ip", QString()}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), 1);
        // join() puts ':' between the chosen columns and '|' between rows; an empty field leaves
        // nothing between two colons. Here it reads rec_no 1, branch 12, then title, info1, info2,
        // e-mail and isadmin 1.
        QCOMPARE(r.join({"rec_no", "branch", "title", "info1", "info2", "email", "isadmin"}),
                 QStringLiteral("1:12:Админ Главный:Администратор:101:admin@velmo.test:1"));
        QCOMPARE(r.at(0, "image").asBytes(), QByteArray("admin-picture"));
    }

    void authGetId_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");

        // A match must be the whole title or the whole e-mail, with case ignored: "анна КУЗНЕЦОВА"
        // finds record 3, while "Анна" alone finds nothing.
        QTest::newRow("title, other case") << QString() << "анна КУЗНЕЦОВА"
                                           << "3";
        QTest::newRow("e-mail, other case") << QString() << "ANNA@velmo.test"
                                            << "3";
        QTest::newRow("part of a title") << QString() << "Анна"
                                         << "";
        // The empty, blank and "%" rows all expect nothing: the text is taken literally and never
        // as a pattern.
        QTest::newRow("empty") << QString() << ""
                               << "";
        // Items without an e-mail must not all match an empty text.
        QTest::newRow("blank") << QString() << "   "
                               << "";
        QTest::newRow("wildcard") << QString() << "%"
                                  << "";
        // The setup adds record 8 with the same title in branch 20, so both records come back,
        // joined as "3|8".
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
        // The ids are joined with '|' so that an empty result compares equal to the empty expected
        // string.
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

        // The C++ literal "\\\\TEST\\petr" is the text \\TEST\petr. The match is exact: another
        // case or a trailing blank gets no row.
        QTest::newRow("stored account") << QString() << "\\\\TEST\\petr" << int(Petr);
        QTest::newRow("other case") << QString() << "\\\\test\\PETR" << 0;
        QTest::newRow("trailing blank") << QString() << "\\\\TEST\\petr " << 0;
        QTest::newRow("unknown account") << QString() << "\\\\TEST\\nobody" << 0;
        // What a client without USERDOMAIN and USERNAME sends.
        QTest::newRow("environment unset")
            << "UPDATE items SET fqn = '\\\\\\\\\\\\' WHERE rec_no = 2;"
            << "\\\\\\" << 0;
        // Record 2 gets an empty stored account and the client sends an empty one; even so no row
        // comes back.
        QTest::newRow("empty") << "UPDATE items SET fqn = '' WHERE rec_no = 2;"
                               << "" << 0;
        // "%" is compared as data, not as a pattern, so it finds no account.
        QTest::newRow("wildcard") << QString() << "%" << 0;
        // With the network_login setting at '0', the same account that matched in the first row
        // gets no row.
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
        // uid -1 and an empty pid stand for no login, so the call needs no earlier login.
        const Result r = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                             {{"uid", -1}, {"pid", QString()}, {"fqn", fqn}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // found holds the expected rec_no or 0, so it doubles as the expected row count: 1 for a
        // match, otherwise 0.
        QCOMPARE(r.count(), found ? 1 : 0);
        if (!found)
            return;
        QCOMPARE(r.at(0, "rec_no").asInteger(), found);
        // A token of the server's own making, never the password token.
        const QString pid = r.at(0, "pid").asString();
        // The token is exactly 32 lowercase hexadecimal characters.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pid).hasMatch());
        QVERIFY(pid != token(found));
        // Logging in through auth with that token proves the server kept it for the record.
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
        // Keeper has no password in the seed, so only the network account can give it a token.
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\keeper"}});
        QVERIFY2(net.ok, qPrintable(net.error));
        QCOMPARE(net.count(), 1);
        const QString pid = net.at(0, "pid").asString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pid).hasMatch());
        // The network token is accepted by auth like a password token and returns Keeper's row.
        const Result signedIn = run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                                    {{"rec_no", int(Keeper)}, {"pid", pid}, {"ip", QString()}});
        QCOMPARE(signedIn.count(), 1);
        // A second network login for the same account must give a different token.
        const Result again = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                                 {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\TEST\\keeper"}});
        const QString second = again.at(0, "pid").asString();
        QVERIFY(second != pid);
        // The check uses list_selectone on Keeper's own record, which returns its row only for a
        // token the server still accepts. The lambda's pid parameter hides the outer pid.
        const auto logsIn = [&](const QString &pid) {
            return run(QStringLiteral("CALL list_selectone(:uid,:pid,:recno)"),
                       merged(login(Keeper, pid), {{"recno", int(Keeper)}}))
                       .count() == 1;
        };
        QVERIFY(logsIn(pid));
        QVERIFY(logsIn(second));

        // The administrator's login is merged with the target record and the new token; the change
        // is made by Admin, not by Keeper.
        QVERIFY(run(QStringLiteral("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"),
                    merged(login(Admin, token(Admin)),
                           {{"recno", int(Keeper)}, {"newpid", token(Keeper, "new")}}),
                    false)
                    .ok);
        // After the new password both network tokens are refused, while the new password's token
        // is accepted.
        QVERIFY(!logsIn(pid));
        QVERIFY(!logsIn(second));
        QVERIFY(logsIn(token(Keeper, "new")));
    }

    // The token set by the editor is the one the item logs in with.
    void passwordThenLogin()
    {
        // token() with a second argument gives the token for that password, here a new one for
        // Anna.
        const QString newPid = token(Anna, QStringLiteral("секрет"));
        // Set by the administrator, the same way as in networkLoginWithoutPassword.
        QVERIFY(run(QStringLiteral("CALL auth_setpassword(:uid,:pid,:recno,:newpid)"),
                    merged(login(Admin, token(Admin)), {{"recno", Anna}, {"newpid", newPid}}),
                    false)
                    .ok);
        // Returns the row count of a plain auth for Anna: 1 means accepted.
        const auto tryLogin = [&](const QString &pid) {
            return run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                       {{"rec_no", int(Anna)}, {"pid", pid}, {"ip", QString()}})
                .count();
        };
        // The new token logs in, and the seeded token from before the change is refused.
        QCOMPARE(tryLogin(newPid), 1);
        QCOMPARE(tryLogin(token(Anna)), 0);
    }

    // --------------------------------------------------------------- branches

    void branchesSelect_data()
    {
        // The branch column is a QVariant, so the same call can be bound with an integer or with
        // text.
        QTest::addColumn<QVariant>("branch");
        QTest::addColumn<QString>("rows");

        // Parents before children, siblings by orderby: IT (1) before accounts (2).
        const QString all =
            "10:0:10.:Центральный офис|12:10:10.12.:ИТ-отдел|13:12:10.12.13.:Разработка|"
            "11:10:10.11.:Бухгалтерия|20:0:20.:Склад";
        // A path is the chain of rec_no values from the top, each followed by '.': 13 under 12
        // under 10 reads "10.12.13.". Both -1 and 0 give the whole tree.
        QTest::newRow("every branch, bound as integer") << QVariant(-1) << all;
        QTest::newRow("every branch, bound as text") << QVariant(QStringLiteral("-1")) << all;
        QTest::newRow("no branch") << QVariant(0) << all;
        // The user's own branch is the root, paths as the tree rebuilds them.
        QTest::newRow("subtree") << QVariant(QStringLiteral("12"))
                                 << "12:0:12.:ИТ-отдел|13:12:12.13.:Разработка";
        // The requested branch becomes the root: parent is reported as 0 and the path starts again
        // at "13.".
        QTest::newRow("leaf") << QVariant(13) << "13:0:13.:Разработка";
        // A branch that does not exist gives no rows and no error.
        QTest::newRow("unknown branch") << QVariant(99) << "";
    }
    void branchesSelect()
    {
        QFETCH(QVariant, branch);
        QFETCH(QString, rows);

        const Result r =
            run(QStringLiteral("CALL branches_select(:auth_branch);"), {{"auth_branch", branch}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // Only the four columns that vary are compared; the rest are checked by name below.
        QCOMPARE(r.join({"rec_no", "parent", "path", "title"}), rows);
        // The column names are checked only when rows come back; the unknown-branch row gets none.
        if (r.count()) {
            for (const char *column : {"orderby", "info1", "info2", "allow_read", "allow_edit"})
                QVERIFY2(r.columns.contains(QLatin1String(column)), column);
        }
    }

    // The branch editor and the branch tree write the table directly as the
    // client; whatever they write, the stored path stays the chain from the top.
    void plainBranchStatements()
    {
        // The client inserts under branch 13 and leaves allow_edit unbound; open is false for a
        // statement that returns no rows.
        const Result insert =
            run(QStringLiteral("INSERT INTO `branches` (`parent`,`title`,`info1`,`info2`,`orderby`,"
                               "`allow_read`,`allow_edit`) VALUES (:parent,:title,:info1,:info2,"
                               ":orderby,:allow_read,:allow_edit);"),
                {{"parent", 13},
                 {"title", QStringLiteral("Тестирование")},
                 {"info1", "a"},
                 {"info2", "b"},
                 {"orderby", 3},
                 {"allow_read", QString()}}, // allow_edit unbound
                false);
        QVERIFY2(insert.ok, qPrintable(insert.error));
        // The new rec_no is read back by its unique title and kept as text so it can be spliced
        // into the later checks.
        const QString recNo =
            value(QStringLiteral("SELECT rec_no FROM branches WHERE title = 'Тестирование'"));
        // The server computed the path from the parent chain, so a new rec_no N reads
        // "10.12.13.N."; the trailing '|' shows that the unbound allow_edit ended up empty.
        QCOMPARE(
            value("SELECT CONCAT(path, '|', allow_edit) FROM branches WHERE rec_no = " + recNo),
            QString("10.12.13." + recNo + ".|"));

        // The client writes "5.12." into path directly. The statement succeeds, but the stored
        // path is rebuilt from the parents and stays "10.12.13.N.".
        const Result path =
            run(QStringLiteral("UPDATE `branches` SET `path`=:path WHERE `rec_no`=:rec_no;"),
                {{"path", "5.12."}, {"rec_no", recNo.toInt()}}, false);
        QVERIFY2(path.ok, qPrintable(path.error));
        QCOMPARE(value("SELECT path FROM branches WHERE rec_no = " + recNo),
                 QString("10.12.13." + recNo + '.'));

        // Set with admin rights beforehand, so that the effect of leaving allow_edit unbound in
        // the edit below can be seen.
        QVERIFY(arrange("UPDATE branches SET allow_edit = '12' WHERE rec_no = " + recNo));
        // Every column is bound except allow_edit, the same way the branch editor sends it.
        const Result edit = run(
            QStringLiteral("UPDATE `branches` SET `title`=:title,`info1`=:info1,`info2`=:info2,"
                           "`orderby`=:orderby,`allow_read`=:allow_read,`allow_edit`=:allow_edit "
                           "WHERE `rec_no`=:rec_no;"),
            {{"title", QStringLiteral("QA")},
             {"info1", "c"},
             {"info2", "d"},
             {"orderby", 4},
             {"allow_read", "12"},
             {"rec_no", recNo.toInt()}},
            false);
        // The expected "12" in allow_edit is the value from the setup, and the path still ends
        // with the branch's own rec_no.
        QVERIFY2(edit.ok, qPrintable(edit.error));
        // An unbound allow_edit keeps the stored one.
        QCOMPARE(
            value("SELECT CONCAT_WS('|', title, info1, info2, orderby, allow_read, allow_edit, "
                  "path) FROM branches WHERE rec_no = " +
                  recNo),
            QString("QA|c|d|4|12|12|10.12.13." + recNo + '.'));

        // A new branch under a parent that does not exist lands at the top.
        QVERIFY(run(QStringLiteral("INSERT INTO `branches` (`parent`,`title`,`info1`,`info2`,"
                                   "`orderby`,`allow_read`,`allow_edit`) VALUES (:parent,:title,"
                                   ":info1,:info2,:orderby,:allow_read,:allow_edit);"),
                    {{"parent", 999}, {"title", "orphan"}}, false)
                    .ok);
        // Expects parent 0 and a path equal to "rec_no.": the comparison yields 1, so the orphan
        // became a top-level branch.
        QCOMPARE(value(QStringLiteral("SELECT CONCAT(parent, '|', path = CONCAT(rec_no, '.')) "
                                      "FROM branches WHERE title = 'orphan'")),
                 QStringLiteral("0|1"));
    }

    // ----------------------------------------------------------------- kinds

    void kindsList()
    {
        // Rows come back in rec_no order, with isshow and iscommunicate as 0 or 1.
        const Result r = run(QStringLiteral("CALL kinds_list;"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no", "name", "isshow", "iscommunicate"}),
                 QStringLiteral("1:Сотрудник:1:1|2:Помещение:1:0|3:Оборудование:0:0|4:Архив:0:0"));
        // Images come back as raw bytes; kind 2 has none and gives an empty array rather than an
        // error.
        QCOMPARE(r.at(0, "image").asBytes(), QByteArray("icon-person-bytes-0123456789"));
        QVERIFY(r.at(1, "image").asBytes().isEmpty());
    }

    // ------------------------------------------------------------- directory

    void listSelect_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<QString>("rows"); // rec_no:parent:branch, in order

        // Both procedures take the login first, then the branch and a list of kinds; the search
        // form adds the text in between.
        const QString nosearch = "CALL list_select_nosearch(:uid,:pid,:branch,:kinds);";
        const QString search = "CALL list_select_search(:uid,:pid,:branch,:search,:kinds);";
        const QString none;
        // login() builds the uid and pid binds; record -1 with an empty token is an anonymous
        // reader. merged() adds the call's own arguments to these.
        const QVariantMap anonymous = login(-1, QString());
        const QVariantMap petr = login(Petr, token(Petr));
        // The kinds text is a list of kind numbers, each followed by a comma, as in "1,2,3,".
        const auto list = [](int branch, const QString &kinds) {
            return QVariantMap{{"branch", branch}, {"kinds", kinds}};
        };
        const auto find = [](int branch, const QString &text, const QString &kinds) {
            return QVariantMap{{"branch", branch}, {"search", text}, {"kinds", kinds}};
        };

        // Branch tree order: 12, 13, 11 (under 10), then 20; within a branch by
        // orderby, then title (Room has orderby 1).
        const QString everything = "1:0:12|2:0:13|3:0:11|5:4:11|4:0:11|7:0:20|6:0:20";
        // Kind 4 is not listed, so "everything" means every item of kinds 1 to 3. Anonymous and
        // logged-in readers get the same rows.
        QTest::newRow("everything, anonymous")
            << none << nosearch << merged(anonymous, list(-1, "1,2,3,")) << everything;
        QTest::newRow("everything, logged in")
            << none << nosearch << merged(petr, list(-1, "1,2,3,")) << everything;
        // A wrong token is not refused: the reader is treated as anonymous and gets the anonymous
        // list.
        QTest::newRow("wrong token reads as anonymous")
            << none << nosearch << merged(login(Petr, kWrongToken), list(-1, "1,2,3,"))
            << everything;
        // Branch 12 brings in its sub-branch 13 as well.
        QTest::newRow("branch with sub-branches")
            << none << nosearch << merged(petr, list(12, "1,2,3,")) << "1:0:12|2:0:13";
        // Kind 2 alone gives items 4 and 6.
        QTest::newRow("one kind") << none << nosearch << merged(petr, list(-1, "2,"))
                                  << "4:0:11|6:0:20";
        // The container comes along although its kind is filtered out.
        QTest::newRow("nested item brings its container")
            << none << nosearch << merged(petr, list(-1, "3,")) << "5:4:11|4:0:11";
        // Branch 11 alone gives item 3, then item 5 and its container 4.
        QTest::newRow("one branch")
            << none << nosearch << merged(petr, list(11, "1,2,3,")) << "3:0:11|5:4:11|4:0:11";
        // An empty kinds list means no kind is ticked, so nothing comes back.
        QTest::newRow("no kind ticked") << none << nosearch << merged(petr, list(-1, "")) << "";
        // Text that would change a query if pasted into it is only compared as data and matches no
        // kind.
        QTest::newRow("kinds text is data")
            << none << nosearch << merged(petr, list(-1, "1) OR (1=1")) << "";
        // After the setup item 3 has kind 11, which neither 1 nor 10 in the list matches, so
        // branch 11 shows nothing; kinds are matched as whole numbers.
        QTest::newRow("kind 1 does not match 10 or 11")
            << "UPDATE items SET kind = 11 WHERE rec_no = 3;" << nosearch
            << merged(petr, list(11, "1,10,")) << "";
        // Giving item 3 orderby 9 moves it after items 5 and 4 within branch 11.
        QTest::newRow("orderby before title")
            << "UPDATE items SET orderby = 9 WHERE rec_no = 3;" << nosearch
            << merged(petr, list(11, "1,2,3,")) << "5:4:11|4:0:11|3:0:11";

        // Search ignores case: "кузнецова" finds Anna's record 3.
        QTest::newRow("search, case ignored")
            << none << search << merged(anonymous, find(-1, "кузнецова", "1,2,3,")) << "3:0:11";
        // The double blank between the words does no harm; each word has to match somewhere in the
        // record.
        QTest::newRow("search, every word must match")
            << none << search << merged(anonymous, find(-1, "анна  бухгалтер", "1,2,3,"))
            << "3:0:11";
        // "склад" matches nothing in record 3, so the whole search fails.
        QTest::newRow("search, one word missing")
            << none << search << merged(anonymous, find(-1, "анна склад", "1,2,3,")) << "";
        // "102" is found in info2 and "petr" in the e-mail, both in record 2.
        QTest::newRow("search in info2 and e-mail")
            << none << search << merged(anonymous, find(-1, "102 petr", "1,2,3,")) << "2:0:13";
        // People look a colleague up without knowing the department.
        QTest::newRow("search looks through every branch")
            << none << search << merged(anonymous, find(13, "анна", "1,2,3,")) << "3:0:11";
        // The hit is nested item 5; its container 4 comes along after it.
        QTest::newRow("search finds a nested item and its container")
            << none << search << merged(anonymous, find(-1, "стол", "1,2,3,")) << "5:4:11|4:0:11";
        // Pattern characters and quotes are dropped on both sides, never
        // taken as patterns.
        QTest::newRow("underscore is no wildcard")
            << none << search << merged(anonymous, find(-1, "0_f", "1,2,3,")) << "";
        // With "%" and "_" dropped, this text still finds item 5 and its container.
        QTest::newRow("pattern characters as the client drops them")
            << none << search << merged(anonymous, find(-1, "50%_off", "1,2,3,"))
            << "5:4:11|4:0:11";
        // The quote is dropped from the search text and from the stored text alike, so "o'neil"
        // still finds item 5.
        QTest::newRow("quote") << none << search << merged(anonymous, find(-1, "o'neil", "1,2,3,"))
                               << "5:4:11|4:0:11";
        // With the quotes dropped, the remaining words match nothing.
        QTest::newRow("quote that would end a literal")
            << none << search << merged(anonymous, find(-1, "' OR ''='", "1,2,3,")) << "";
        // Account names are searchable only for a logged-in reader.
        QTest::newRow("account name, logged in")
            << none << search << merged(petr, find(-1, "TESTpetr", "1,2,3,")) << "2:0:13";
        // The same text as in the row above finds nothing for an anonymous reader.
        QTest::newRow("account name, anonymous")
            << none << search << merged(anonymous, find(-1, "TESTpetr", "1,2,3,")) << "";

        // The inbox: the senders of unread messages, with their containers.
        const QString unread =
            "INSERT INTO messages (sender, recipient, anytext, isread) VALUES "
            "(3, 2, 'a', 0), (3, 2, 'b', 0), (5, 2, 'c', 0), (1, 2, 'read', 1), (6, 3, 'd', 0);";
        // The inbox call takes only the login.
        const QString mess = "CALL list_select_mess(:uid,:pid);";
        // Petr (record 2) has unread messages from 3 and 5, so those come back, with 4 as the
        // container of 5. The message from 1 is already read, and the one from 6 is for 3.
        QTest::newRow("inbox") << unread << mess << petr << "3:0:11|5:4:11|4:0:11";
        // Without a login there is no inbox.
        QTest::newRow("inbox, not logged in") << unread << mess << anonymous << "";
    }
    void listSelect()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, rows);

        // Each data row prepares its own extra data first; rows without one pass an empty setup.
        QVERIFY(arrange(setup));
        const Result r = run(sql, binds);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Only rec_no, parent and branch are compared, in the order the server returns them.
        QCOMPARE(r.join({"rec_no", "parent", "branch"}), rows);
    }

    // Every column the list builder reads, by name; account and host names
    // only for a logged-in reader.
    void listRowShape()
    {
        // This first logs the administrator in from host ADMIN-PC, so that there is a stored host
        // name for the reads below to show or hide.
        QVERIFY(run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                    {{"rec_no", int(Admin)}, {"pid", token(Admin)}, {"ip", "ADMIN-PC"}})
                    .ok);
        const QString sql =
            QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);");
        // The search hits only the administrator's record, kind 1.
        const QVariantMap args{{"branch", -1}, {"search", "Главный"}, {"kinds", "1,"}};

        const Result anon = run(sql, merged(login(-1, QString()), args));
        QVERIFY2(anon.ok, qPrintable(anon.error));
        // Column order is compared exactly, so renaming, adding or moving a column on the server
        // breaks this.
        QCOMPARE(anon.columns, QStringList({"parent", "rec_no", "branch", "kind", "path", "title",
                                            "info1", "info2", "email", "fqn", "ip", "orderby",
                                            "isadmin", "ischat", "isvideo", "updated", "image"}));
        QCOMPARE(anon.count(), 1);
        // For an anonymous reader fqn and ip come back empty, hence ":::" between e-mail and
        // isadmin.
        QCOMPARE(anon.join({"path", "title", "email", "fqn", "ip", "isadmin", "ischat"}),
                 QStringLiteral("10.12.:Админ Главный:admin@velmo.test:::1:1"));
        QVERIFY(anon.at(0, "updated").asDateTime().isValid());
        QCOMPARE(anon.at(0, "image").asBytes(), QByteArray("admin-picture"));

        const Result user = run(sql, merged(login(Petr, token(Petr)), args));
        // A logged-in reader sees the administrator's stored account and the host saved by the
        // auth above.
        QCOMPARE(user.join({"fqn", "ip"}), QStringLiteral("\\\\TEST\\admin:ADMIN-PC"));
    }

    void listSelectOne_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("recno");
        QTest::addColumn<int>("rows");

        QTest::newRow("administrator, any item") << int(Admin) << token(Admin) << int(Anna) << 1;
        QTest::newRow("user, own item") << int(Anna) << token(Anna) << int(Anna) << 1;
        // A record that does not exist gives no row, not an error.
        QTest::newRow("missing item") << int(Admin) << token(Admin) << 999 << 0;
    }
    void listSelectOne()
    {
        QFETCH(int, uid);
        QFETCH(QString, pid);
        QFETCH(int, recno);
        QFETCH(int, rows);

        // The login comes first, then the record asked for.
        const Result r = run(QStringLiteral("CALL list_selectone(:uid,:pid,:recno)"),
                             merged(login(uid, pid), {{"recno", recno}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), rows);
        // The same row is expected in both cases, since both rows ask for Anna's record.
        if (rows)
            QCOMPARE(
                r.join({"title", "info1", "info2", "email", "fqn", "kind", "parent", "branch",
                        "orderby", "isadmin", "ischat", "isvideo"}),
                QStringLiteral("Анна Кузнецова:Бухгалтер:103:anna@velmo.test::1:0:11:0:0:1:0"));
    }

    void scancodeSearch_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("found");

        // The code must equal info2 exactly; no login is needed.
        QTest::newRow("code in info2") << "ROOM-101" << int(Petr) << token(Petr) << "4";
        QTest::newRow("not logged in") << "ROOM-101" << -1 << QString() << "4";
        // A title also counts as a code: "Склад №1" finds record 6.
        QTest::newRow("code as title") << "Склад №1" << int(Petr) << token(Petr) << "6";
        // The match is exact and case-sensitive, not a pattern: other case, a part, empty, "%" and
        // quotes all find nothing.
        QTest::newRow("other case") << "room-101" << int(Petr) << token(Petr) << "";
        QTest::newRow("part of a code") << "ROOM" << int(Petr) << token(Petr) << "";
        QTest::newRow("empty") << "" << int(Petr) << token(Petr) << "";
        QTest::newRow("wildcard") << "%" << int(Petr) << token(Petr) << "";
        QTest::newRow("quote") << "' OR ''='" << int(Petr) << token(Petr) << "";
    }
    void scancodeSearch()
    {
        QFETCH(QString, code);
        QFETCH(int, uid);
        QFETCH(QString, pid);
        QFETCH(QString, found);

        const Result r = run(QStringLiteral("CALL scancode_search(:uid,:pid,:search)"),
                             merged(login(uid, pid), {{"search", code}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no"}), found);
        // Column names and the time column are only checked when the call found something.
        if (r.count()) {
            for (const char *column : {"title", "info1", "info2", "email", "kind", "branch"})
                QVERIFY2(r.columns.contains(QLatin1String(column)), column);
            QVERIFY(r.at(0, "updated").asDateTime().isValid());
        }
    }

    // ------------------------------------------------------------------ chat

    void conversation()
    {
        // Sends a text message: fn is empty, the file size is the literal 0, recno is -1, and the
        // sender logs in with its own token.
        const auto send = [&](int from, int to, const QString &text) {
            return run(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);"),
                       merged(login(from, token(from)),
                              {{"rid", to}, {"anytext", text}, {"fn", QString()}, {"recno", -1}}),
                       false)
                .ok;
        };
        // Returns the unread counts as "sender:cnt" rows, or the error text of a refused call, so
        // refusals can be compared by message.
        const auto count = [&](int uid, const QString &pid) {
            const Result r = run(QStringLiteral("CALL chat_count(:uid,:pid);"), login(uid, pid));
            return r.ok ? r.join({"sender", "cnt"}) : r.error;
        };
        // Fetches the conversation with one partner, from the time given on.
        const auto get = [&](int uid, const QString &pid, int partner, const QDateTime &since) {
            return run(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                       merged(login(uid, pid), {{"sid", partner}, {"dt", since}}));
        };
        // A year back is early enough to include every message in this test.
        const QDateTime yearAgo = QDateTime::currentDateTime().addMonths(-12);

        QVERIFY(send(Petr, Anna, QStringLiteral("Привет")));
        QVERIFY(send(Anna, Petr, QStringLiteral("Здравствуй")));
        QVERIFY(send(Petr, Anna, QStringLiteral("Как дела?")));
        QVERIFY(send(Admin, Anna, QStringLiteral("Собрание в 15:00")));

        // Anna has one unread message from the administrator (1) and two from Petr (2), giving
        // "1:1|2:2".
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1|2:2"));
        // Petr has one unread message, from Anna (3).
        QCOMPARE(count(Petr, token(Petr)), QStringLiteral("3:1"));
        // A wrong token comes back as an error, not as an empty result.
        QCOMPARE(count(Anna, kWrongToken), QStringLiteral("Неверный токен"));
        // An anonymous reader gets no rows and no error, so the joined text is empty.
        QCOMPARE(count(-1, QString()), QString());

        // Someone else's token reads nothing and marks nothing read.
        QCOMPARE(get(Anna, token(Petr), Petr, yearAgo).error, QStringLiteral("Неверный токен"));
        // The counts are as before the refused fetch.
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1|2:2"));

        // The conversation holds both directions, oldest first.
        const Result r = get(Anna, token(Anna), Petr, yearAgo);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"sender", "anytext", "fn", "fsize"}),
                 QStringLiteral("2:Привет::0|3:Здравствуй::0|2:Как дела?::0"));
        QVERIFY(r.at(0, "dt").asDateTime().isValid());
        // rec_no rises through the conversation, so the first row is the oldest message.
        QVERIFY(r.at(0, "rec_no").asInteger() < r.at(2, "rec_no").asInteger());
        // Fetching reads the conversation: only the other sender's count stays.
        QCOMPARE(count(Anna, token(Anna)), QStringLiteral("1:1"));
        // Petr's count is unchanged: Anna's fetch marks only the messages sent to her.
        QCOMPARE(count(Petr, token(Petr)), QStringLiteral("3:1"));

        // The time given is the client's last fetch; ten minutes of skew are
        // covered, older messages are not sent again.
        QVERIFY(arrange(QStringLiteral("INSERT INTO messages (sender, recipient, anytext, dt) "
                                       "VALUES (2, 3, 'old', NOW() - INTERVAL 1 HOUR);")));
        // With "now" as the time, the three new messages are inside the ten-minute window and the
        // hour-old one is not; eleven minutes ahead nothing is left, and a year back finds all
        // four.
        QCOMPARE(get(Anna, token(Anna), Petr, QDateTime::currentDateTime()).count(), 3);
        QCOMPARE(
            get(Anna, token(Anna), Petr, QDateTime::currentDateTime().addSecs(11 * 60)).count(), 0);
        QCOMPARE(get(Anna, token(Anna), Petr, yearAgo).count(), 4);

        // Deleted messages are gone for both.
        const int first = r.at(0, "rec_no").asInteger();
        // Petr deletes the first message of the conversation; the call identifies his partner by
        // rid.
        QVERIFY(run(QStringLiteral("CALL chat_delete(:uid,:pid,:rid,:rec);"),
                    merged(login(Petr, token(Petr)), {{"rid", int(Anna)}, {"rec", first}}), false)
                    .ok);
        // Four messages less the deleted one leaves three, now seen from Petr's side.
        QCOMPARE(get(Petr, token(Petr), Anna, yearAgo).count(), 3);
    }

    void filePost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("refusal"); // empty: stored

        // 10485759 bytes is one byte under 10 × 1024 × 1024; a zero byte at the start and 0xff at
        // the end check both edges.
        QByteArray largest(10485759, 'x');
        largest[0] = '\0';
        largest[largest.size() - 1] = char(0xff);
        // The six bytes include a zero byte, 0xff, a quote, a backslash, '%' and '_', so the
        // explicit length keeps the zero byte from ending the array.
        QTest::newRow("binary bytes")
            << int(Petr) << token(Petr) << QByteArray("\0\xff'\\%_", 6) << QString();
        QTest::newRow("largest file") << int(Petr) << token(Petr) << largest << QString();
        // 10485760 bytes is exactly 10 × 1024 × 1024, one byte over the largest accepted file.
        QTest::newRow("one byte too large")
            << int(Petr) << token(Petr) << QByteArray(10485760, 'x') << "Файл больше 10 МБ";
        QTest::newRow("empty") << int(Petr) << token(Petr) << QByteArray() << "Пустой файл";
        QTest::newRow("wrong token")
            << int(Petr) << kWrongToken << QByteArray("abc") << "Неверный токен";
        // Without a login the refusal is the same as with a wrong token.
        QTest::newRow("not logged in") << -1 << QString() << QByteArray("abc") << "Неверный токен";
    }
    void filePost()
    {
        QFETCH(int, uid);
        QFETCH(QString, pid);
        QFETCH(QByteArray, data);
        QFETCH(QString, refusal);

        const Result post = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                merged(login(uid, pid), {{"fileblob", data}}));
        // An empty refusal means stored. Otherwise the server's error text must equal the expected
        // refusal exactly.
        QCOMPARE(post.error, refusal);
        QCOMPARE(post.count(), refusal.isEmpty() ? 1 : 0);
        // Counted with admin rights: a refused post leaves no row in files.
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM files")),
                 refusal.isEmpty() ? "1" : "0");
        if (!refusal.isEmpty())
            return;
        const QString fn = post.at(0, "fn").asString();
        // The stored file's name is 32 lowercase hexadecimal characters.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(fn).hasMatch(),
                 qPrintable(fn));
        const Result get = run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}});
        QVERIFY2(get.ok, qPrintable(get.error));
        QCOMPARE(get.count(), 1);
        // The bytes must come back exactly as sent, zero bytes included.
        QVERIFY(get.at(0, "data").asBytes() == data);
    }

    // A file goes up, is announced in the chat and comes down again by name.
    void fileMessage()
    {
        // 11 bytes, among them a zero byte and 0xff; the explicit length keeps the zero byte.
        const QByteArray bytes("%PDF-1.4 \0\xff", 11);
        const Result post = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                merged(login(Petr, token(Petr)), {{"fileblob", bytes}}));
        QCOMPARE(post.count(), 1);
        const QString fn = post.at(0, "fn").asString();
        // Posting the same bytes again gives a different name, so a name is not made from the
        // content alone.
        const Result other = run(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"),
                                 merged(login(Petr, token(Petr)), {{"fileblob", bytes}}));
        QVERIFY(other.at(0, "fn").asString() != fn);

        // The size the client claims is not what is recorded.
        QVERIFY(run(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,:fsize,-1);"),
                    merged(login(Petr, token(Petr)), {{"rid", int(Anna)},
                                                      {"anytext", QStringLiteral("отчёт.pdf")},
                                                      {"fn", fn},
                                                      {"fsize", 999}}),
                    false)
                    .ok);
        // Anna's fetch returns Petr's message, including the file's name and size.
        const Result chat =
            run(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                merged(login(Anna, token(Anna)),
                       {{"sid", int(Petr)}, {"dt", QDateTime::currentDateTime().addMonths(-12)}}));
        // The recorded size is 11, the true length of the file, not the 999 the client sent.
        QCOMPARE(chat.join({"sender", "anytext", "fn", "fsize"}),
                 QString(QStringLiteral("2:отчёт.pdf:") + fn + QStringLiteral(":11")));
        // The file comes back by name with its bytes intact.
        QCOMPARE(run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).at(0, "data").asBytes(),
                 bytes);

        // Deleting the message deletes its file.
        QVERIFY(run(QStringLiteral("CALL chat_delete(:uid,:pid,:rid,:rec);"),
                    merged(login(Petr, token(Petr)),
                           {{"rid", int(Anna)}, {"rec", chat.at(0, "rec_no").asInteger()}}),
                    false)
                    .ok);
        // After the message is deleted, the name finds no file.
        QCOMPARE(run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).count(), 0);
    }

    // Every name here differs from the one stored file in some way: unknown, upper case, one
    // character short, a trailing blank, a pattern, quotes or empty.
    void fileGetByName_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::newRow("unknown") << "ffffffffffffffffffffffffffffffff";
        QTest::newRow("upper case") << "0123456789ABCDEF0123456789ABCDEF";
        QTest::newRow("31 characters") << "0123456789abcdef0123456789abcde";
        QTest::newRow("trailing blank") << "0123456789abcdef0123456789abcde ";
        QTest::newRow("wildcard") << "%";
        QTest::newRow("quote") << "' OR ''='";
        QTest::newRow("empty") << "";
    }
    void fileGetByName()
    {
        QFETCH(QString, fn);
        // Inserts one file under that name, so a loose comparison would find it.
        QVERIFY(arrange(QStringLiteral("INSERT INTO files (fn, owner, fsize, data) "
                                       "VALUES ('0123456789abcdef0123456789abcdef', 2, 1, 'x');")));
        const Result r = run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // None of the near misses may return the stored file.
        QCOMPARE(r.count(), 0);
    }

    // ------------------------------------------------------------- demo data

    // What scripts/demo relies on: the program started as DEMO\admin comes up
    // logged in as an administrator, with a directory worth looking at.
    void demoData()
    {
        // The path is built at compile time from the source directory.
        QFile file(QStringLiteral(VELMO_SOURCE_DIR "/server/demo-data.sql"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // Clears every table the demo file fills and sets every setting to '0', so only what the
        // demo file sets counts.
        QVERIFY(arrange(QStringLiteral(
            "DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds; "
            "DELETE FROM branches; UPDATE settings SET value = '0';")));
        // The demo script runs as a whole through the database object, not as the client.
        QVERIFY(m_db->exec(QString::fromUtf8(file.readAll())));

        // GetFQN with USERDOMAIN=DEMO and USERNAME=admin.
        const Result net = run(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"),
                               {{"uid", -1}, {"pid", QString()}, {"fqn", "\\\\DEMO\\admin"}});
        // The demo account \\DEMO\admin has to log in by network account alone.
        QCOMPARE(net.count(), 1);
        // The administrator's rec_no is read from the result rather than assumed.
        const int admin = net.at(0, "rec_no").asInteger();
        const Result signedIn =
            run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                {{"rec_no", admin}, {"pid", net.at(0, "pid").asString()}, {"ip", "DEMO-PC"}});
        // The network token is then accepted by auth, and the row says isadmin 1.
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(signedIn.at(0, "isadmin").asInteger(), 1);
        // Everybody else logs in with the password "demo".
        QCOMPARE(run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                     {{"rec_no", 14}, {"pid", token(14, "demo")}, {"ip", QString()}})
                     .count(),
                 1);

        const Result kinds = run(QStringLiteral("CALL kinds_list;"));
        // At least three kinds, each image starting with the PNG signature; kindList gathers their
        // numbers comma-terminated, as the list call expects.
        QVERIFY(kinds.count() >= 3);
        QString kindList;
        for (int i = 0; i < kinds.count(); ++i) {
            QVERIFY2(kinds.at(i, "image").asBytes().startsWith("\x89PNG"),
                     qPrintable(kinds.at(i, "name").asString()));
            kindList += kinds.at(i, "rec_no").asString() + ',';
        }

        const Result branches =
            run(QStringLiteral("CALL branches_select(:auth_branch);"), {{"auth_branch", -1}});
        // At least five branches, and at least one path with two levels, such as "1.2.".
        QVERIFY(branches.count() >= 5);
        QVERIFY(
            branches.join({"path"}).contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+\\."))));

        const Result list =
            run(QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"),
                merged(login(-1, QString()), {{"branch", -1}, {"kinds", kindList}}));
        // Counts items whose image starts with the PNG signature and is at least 21 bytes long.
        int pictures = 0;
        for (int i = 0; i < list.count(); ++i) {
            const QByteArray image = list.at(i, "image").asBytes();
            if (image.startsWith("\x89PNG") && image.size() >= 21)
                ++pictures;
        }
        QVERIFY2(pictures >= 50, qPrintable(QString::number(pictures)));
        // Fewer rows with parent "0" than rows in all means at least one item sits inside a
        // container.
        QVERIFY(list.join({"parent"}).split('|').count(QStringLiteral("0")) < list.count());

        // Unread messages wait for the administrator, one of them a file.
        const QString pid = net.at(0, "pid").asString();
        // The administrator needs unread messages from at least two senders.
        const Result unread = run(QStringLiteral("CALL chat_count(:uid,:pid);"), login(admin, pid));
        QVERIFY(unread.count() >= 2);
        bool fileFound = false;
        // Each sender's conversation is read until one message names a file that file_get can
        // return.
        for (int i = 0; i < unread.count() && !fileFound; ++i) {
            const Result chat = run(
                QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"),
                merged(login(admin, pid), {{"sid", unread.at(i, "sender").asInteger()},
                                           {"dt", QDateTime::currentDateTime().addMonths(-12)}}));
            for (int m = 0; m < chat.count(); ++m) {
                const QString fn = chat.at(m, "fn").asString();
                // A file message is one whose fn has the 32 characters of a file name.
                if (fn.size() == 32) {
                    fileFound =
                        run(QStringLiteral("CALL file_get(:fn);"), {{"fn", fn}}).count() == 1;
                }
            }
        }
        // At least one waiting message must carry a file that can be fetched.
        QVERIFY(fileFound);
    }

    // ------------------------------------------------------------- privileges

    void clientRights_data()
    {
        // Every statement here must be refused for the client account.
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
        QTest::newRow("helper procedure") << "CALL velmo_fix_subtree_paths(10)";
        QTest::newRow("helper function") << "SELECT velmo_is_admin(1)";
        QTest::newRow("helper procedure with a login") << "CALL velmo_require_admin(1, '')";
        QTest::newRow("create a procedure") << "CREATE PROCEDURE p() SELECT 1";
    }
    void clientRights()
    {
        QFETCH(QString, sql);
        // Run as the client with open = false, since most of these change data rather than read
        // it.
        const Result r = run(sql, {}, false);
        QVERIFY2(!r.ok, "the client account was allowed to do this");
        // Read with admin rights: one administrator and five branches show that the refused
        // statement changed nothing.
        QCOMPARE(
            value(QStringLiteral("SELECT CONCAT((SELECT COUNT(*) FROM items WHERE isadmin = 1), "
                                 "'/', (SELECT COUNT(*) FROM branches))")),
            QStringLiteral("1/5"));
    }
};

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_Procedures)
#include "tst_procedures.moc"
