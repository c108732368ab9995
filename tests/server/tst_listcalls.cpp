// The directory on the server: the list calls of the main window (the whole
// tree, a branch, a search, the inbox) and the columns they answer with, the
// one item the editor reads, and the lookup of a scanned code. Every
// statement is sent as the client's own account against a real server loaded
// from server/*.sql; each test starts from the same small directory
// (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

// Each private slot is a Qt Test case; the private base supplies the database, arrange, run,
// login, token and merged used below, and the seed's record numbers come from SeedDirectory.
class tst_ListCalls : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    // Loads the schema once for the whole class; on failure the database object's own error text
    // is shown.
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    // Runs before every test function and before each data row, so every row starts from the same
    // seed and a row's setup UPDATE never leaks into the next.
    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void listSelect_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("binds");
        QTest::addColumn<QString>("rows"); // rec_no:parent:branch, in order

        // The two list calls differ only in the search argument; uid and pid come from merging a
        // login map into the row's own binds.
        const QString nosearch = "CALL list_select_nosearch(:uid,:pid,:branch,:kinds);";
        const QString search = "CALL list_select_search(:uid,:pid,:branch,:search,:kinds);";
        const QString none;
        // An anonymous reader is uid -1 with no token; a wrong token is expected to read the same
        // as this.
        const QVariantMap anonymous = login(-1, QString());
        const QVariantMap petr = login(Petr, token(Petr));
        // Builds only the call's own arguments; merged adds uid and pid from a login map.
        const auto list = [](int branch, const QString &kinds) {
            return QVariantMap{{"branch", branch}, {"kinds", kinds}};
        };
        const auto find = [](int branch, const QString &text, const QString &kinds) {
            return QVariantMap{{"branch", branch}, {"search", text}, {"kinds", kinds}};
        };

        // Branch tree order: 12, 13, 11 (under 10), then 20; within a branch by
        // orderby, then title (Room has orderby 1).
        const QString everything = "1:0:12|2:0:13|3:0:11|5:4:11|4:0:11|7:0:20|6:0:20";
        QTest::newRow("everything, anonymous")
            << none << nosearch << merged(anonymous, list(-1, "1,2,3,")) << everything;
        QTest::newRow("everything, logged in")
            << none << nosearch << merged(petr, list(-1, "1,2,3,")) << everything;
        QTest::newRow("wrong token reads as anonymous")
            << none << nosearch << merged(login(Petr, kWrongToken), list(-1, "1,2,3,"))
            << everything;
        // Branch 12 brings its sub-branch 13 along: item 1 is in 12 and item 2 in 13.
        QTest::newRow("branch with sub-branches")
            << none << nosearch << merged(petr, list(12, "1,2,3,")) << "1:0:12|2:0:13";
        QTest::newRow("one kind") << none << nosearch << merged(petr, list(-1, "2,"))
                                  << "4:0:11|6:0:20";
        // The container comes along although its kind is filtered out.
        QTest::newRow("nested item brings its container")
            << none << nosearch << merged(petr, list(-1, "3,")) << "5:4:11|4:0:11";
        QTest::newRow("one branch")
            << none << nosearch << merged(petr, list(11, "1,2,3,")) << "3:0:11|5:4:11|4:0:11";
        // No kind ticked yields no rows, not every row.
        QTest::newRow("no kind ticked") << none << nosearch << merged(petr, list(-1, "")) << "";
        // The kinds text is expected to be read as data: an injected OR finds nothing instead of
        // every row.
        QTest::newRow("kinds text is data")
            << none << nosearch << merged(petr, list(-1, "1) OR (1=1")) << "";
        // Kinds are matched as whole entries: item 3 moved to kind 11 is not found by the list
        // "1,10,", though "1" and "10" are prefixes of 11.
        QTest::newRow("kind 1 does not match 10 or 11")
            << "UPDATE items SET kind = 11 WHERE rec_no = 3;" << nosearch
            << merged(petr, list(11, "1,10,")) << "";
        // With orderby 9, item 3 sorts after items 5 and 4 in branch 11, although it came first in
        // the seed order.
        QTest::newRow("orderby before title")
            << "UPDATE items SET orderby = 9 WHERE rec_no = 3;" << nosearch
            << merged(petr, list(11, "1,2,3,")) << "5:4:11|4:0:11|3:0:11";

        QTest::newRow("search, case ignored")
            << none << search << merged(anonymous, find(-1, "кузнецова", "1,2,3,")) << "3:0:11";
        // Two spaces between the words still count as two words, both of which must match.
        QTest::newRow("search, every word must match")
            << none << search << merged(anonymous, find(-1, "анна  бухгалтер", "1,2,3,"))
            << "3:0:11";
        QTest::newRow("search, one word missing")
            << none << search << merged(anonymous, find(-1, "анна склад", "1,2,3,")) << "";
        // One word matches info2 and the other the e-mail, and both land on item 2.
        QTest::newRow("search in info2 and e-mail")
            << none << search << merged(anonymous, find(-1, "102 petr", "1,2,3,")) << "2:0:13";
        // People look a colleague up without knowing the department.
        QTest::newRow("search looks through every branch")
            << none << search << merged(anonymous, find(13, "анна", "1,2,3,")) << "3:0:11";
        QTest::newRow("search finds a nested item and its container")
            << none << search << merged(anonymous, find(-1, "стол", "1,2,3,")) << "5:4:11|4:0:11";
        // Pattern characters and quotes are dropped on both sides, never
        // taken as patterns.
        QTest::newRow("underscore is no wildcard")
            << none << search << merged(anonymous, find(-1, "0_f", "1,2,3,")) << "";
        // Expected to find the same rows as the quote case below, item 5 with its container 4,
        // once the pattern characters are dropped.
        QTest::newRow("pattern characters as the client drops them")
            << none << search << merged(anonymous, find(-1, "50%_off", "1,2,3,"))
            << "5:4:11|4:0:11";
        QTest::newRow("quote") << none << search << merged(anonymous, find(-1, "o'neil", "1,2,3,"))
                               << "5:4:11|4:0:11";
        // A quote that would close a literal finds nothing and raises no error.
        QTest::newRow("quote that would end a literal")
            << none << search << merged(anonymous, find(-1, "' OR ''='", "1,2,3,")) << "";
        // Account names are searchable only for a logged-in reader.
        QTest::newRow("account name, logged in")
            << none << search << merged(petr, find(-1, "TESTpetr", "1,2,3,")) << "2:0:13";
        QTest::newRow("account name, anonymous")
            << none << search << merged(anonymous, find(-1, "TESTpetr", "1,2,3,")) << "";

        // The inbox: the senders of unread messages, with their containers.
        const QString unread =
            "INSERT INTO messages (sender, recipient, anytext, isread) VALUES "
            "(3, 2, 'a', 0), (3, 2, 'b', 0), (5, 2, 'c', 0), (1, 2, 'read', 1), (6, 3, 'd', 0);";
        const QString mess = "CALL list_select_mess(:uid,:pid);";
        // Sender 3 appears once although it sent two unread messages, and item 4 comes along as
        // the container of 5.
        QTest::newRow("inbox") << unread << mess << petr << "3:0:11|5:4:11|4:0:11";
        QTest::newRow("inbox, not logged in") << unread << mess << anonymous << "";
    }
    // Applies the row's setup on top of the seed, runs the call and compares rec_no:parent:branch
    // of every row, joined with '|' in the order the server answered.
    void listSelect()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QFETCH(QVariantMap, binds);
        QFETCH(QString, rows);

        QVERIFY(arrange(setup));
        const Result r = run(sql, binds);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no", "parent", "branch"}), rows);
    }

    // Every column the list builder reads, by name; account and host names
    // only for a logged-in reader.
    void listRowShape()
    {
        // Logs the administrator in from ADMIN-PC first, so the later logged-in read has an
        // account name and host to show.
        QVERIFY(run(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"),
                    {{"rec_no", int(Admin)}, {"pid", token(Admin)}, {"ip", "ADMIN-PC"}})
                    .ok);
        const QString sql =
            QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);");
        // "Главный" with kind 1 matches exactly one row, the administrator's.
        const QVariantMap args{{"branch", -1}, {"search", "Главный"}, {"kinds", "1,"}};

        const Result anon = run(sql, merged(login(-1, QString()), args));
        QVERIFY2(anon.ok, qPrintable(anon.error));
        // The column list is compared in full and in order, so adding, renaming or moving a column
        // fails here.
        QCOMPARE(anon.columns, QStringList({"parent", "rec_no", "branch", "kind", "path", "title",
                                            "info1", "info2", "email", "fqn", "ip", "orderby",
                                            "isadmin", "ischat", "isvideo", "updated", "image"}));
        QCOMPARE(anon.count(), 1);
        // Read anonymously, fqn and ip come back empty, hence the two adjacent colons before the
        // flags.
        QCOMPARE(anon.join({"path", "title", "email", "fqn", "ip", "isadmin", "ischat"}),
                 QStringLiteral("10.12.:Админ Главный:admin@velmo.test:::1:1"));
        QVERIFY(anon.at(0, "updated").asDateTime().isValid());
        QCOMPARE(anon.at(0, "image").asBytes(), QByteArray("admin-picture"));

        const Result user = run(sql, merged(login(Petr, token(Petr)), args));
        // The same row read as a logged-in user shows the account name and the ADMIN-PC host
        // recorded by the auth call above.
        QCOMPARE(user.join({"fqn", "ip"}), QStringLiteral("\\\\TEST\\admin:ADMIN-PC"));
    }

    void listSelectOne_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("recno");
        // The number of rows expected; 0 means the call succeeds with an empty answer.
        QTest::addColumn<int>("rows");

        QTest::newRow("administrator, any item") << int(Admin) << token(Admin) << int(Anna) << 1;
        QTest::newRow("user, own item") << int(Anna) << token(Anna) << int(Anna) << 1;
        // An item that does not exist is not an error: ok with zero rows.
        QTest::newRow("missing item") << int(Admin) << token(Admin) << 999 << 0;
    }
    void listSelectOne()
    {
        QFETCH(int, uid);
        QFETCH(QString, pid);
        QFETCH(int, recno);
        QFETCH(int, rows);

        const Result r = run(QStringLiteral("CALL list_selectone(:uid,:pid,:recno)"),
                             merged(login(uid, pid), {{"recno", recno}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.count(), rows);
        // Fields are checked only when a row is expected; the administrator reading Anna and Anna
        // reading herself must see the same values.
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
        // The rec_no expected, or empty when nothing must be found.
        QTest::addColumn<QString>("found");

        QTest::newRow("code in info2") << "ROOM-101" << int(Petr) << token(Petr) << "4";
        // Lookup by scanned code works without logging in.
        QTest::newRow("not logged in") << "ROOM-101" << -1 << QString() << "4";
        QTest::newRow("code as title") << "Склад №1" << int(Petr) << token(Petr) << "6";
        // The code must match exactly: another case, a prefix, an empty code, a % wildcard or a
        // quote find nothing.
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
        // Only found rows are checked for the columns the caller needs, plus a valid updated
        // timestamp.
        if (r.count()) {
            for (const char *column : {"title", "info1", "info2", "email", "kind", "branch"})
                QVERIFY2(r.columns.contains(QLatin1String(column)), column);
            QVERIFY(r.at(0, "updated").asDateTime().isValid());
        }
    }
};

// Runs the class without a GUI application object.
QTEST_GUILESS_MAIN(tst_ListCalls)
#include "tst_listcalls.moc"
