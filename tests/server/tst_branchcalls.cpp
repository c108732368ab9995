// The branch tree on the server: the tree as the windows read it, and the
// plain statements the branch editor and the branch tree send, which keep
// every stored path the chain from the top whatever they write. Every
// statement is sent as the client's own account against a real server loaded
// from server/*.sql; each test starts from the same small directory
// (SeedDirectory.h).

#include "server/SeedDirectory.h"
#include "server/ServerFixture.h"

#include <QTest>

using namespace ServerCall;
using namespace SeedDirectory;

class tst_BranchCalls : public QObject, private ServerFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(loadDatabase(), qPrintable(m_db->error())); }

    void init() { QVERIFY(arrange(QString::fromUtf8(kSeed))); }

    void branchesSelect_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QVariant>("branch");
        QTest::addColumn<QString>("rows");

        // Siblings together, the top-level ones first, each by orderby: IT (1)
        // before accounts (2).
        const QString all = "10:0:10.:Центральный офис|20:0:20.:Склад|12:10:10.12.:ИТ-отдел|"
                            "11:10:10.11.:Бухгалтерия|13:12:10.12.13.:Разработка";
        QTest::newRow("every branch, bound as integer") << "" << QVariant(-1) << all;
        QTest::newRow("every branch, bound as text") << "" << QVariant(QStringLiteral("-1")) << all;
        QTest::newRow("no branch") << "" << QVariant(0) << all;
        // Of one orderby, by title (letters as people sort them), then by number.
        QTest::newRow("siblings of one orderby")
            << "INSERT INTO branches (rec_no, parent, title, orderby) VALUES "
               "(31, 0, 'архив', 5), (30, 0, 'Архив', 5), (32, 0, 'Ёлки', 5)"
            << QVariant(0)
            << "10:0:10.:Центральный офис|30:0:30.:Архив|31:0:31.:архив|32:0:32.:Ёлки|"
               "20:0:20.:Склад|12:10:10.12.:ИТ-отдел|11:10:10.11.:Бухгалтерия|"
               "13:12:10.12.13.:Разработка";
        // The user's own branch is the root, paths as the tree rebuilds them.
        QTest::newRow("subtree") << "" << QVariant(QStringLiteral("12"))
                                 << "12:0:12.:ИТ-отдел|13:12:12.13.:Разработка";
        QTest::newRow("subtree two levels deep")
            << "" << QVariant(10)
            << "10:0:10.:Центральный офис|12:10:10.12.:ИТ-отдел|11:10:10.11.:Бухгалтерия|"
               "13:12:10.12.13.:Разработка";
        QTest::newRow("leaf") << "" << QVariant(13) << "13:0:13.:Разработка";
        QTest::newRow("unknown branch") << "" << QVariant(99) << "";
    }
    void branchesSelect()
    {
        QFETCH(QString, setup);
        QFETCH(QVariant, branch);
        QFETCH(QString, rows);

        QVERIFY(arrange(setup));
        const Result r =
            run(QStringLiteral("CALL branches_select(:auth_branch);"), {{"auth_branch", branch}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.join({"rec_no", "parent", "path", "title"}), rows);
        if (r.count()) {
            for (const char *column : {"orderby", "info1", "info2", "allow_read", "allow_edit"})
                QVERIFY2(r.columns.contains(QLatin1String(column)), column);
        }
    }

    // The branch editor and the branch tree write the table directly as the
    // client; whatever they write, the stored path stays the chain from the top.
    void plainBranchStatements()
    {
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
        const QString recNo =
            value(QStringLiteral("SELECT rec_no FROM branches WHERE title = 'Тестирование'"));
        QCOMPARE(
            value("SELECT CONCAT(path, '|', allow_edit) FROM branches WHERE rec_no = " + recNo),
            QString("10.12.13." + recNo + ".|"));

        const Result path =
            run(QStringLiteral("UPDATE `branches` SET `path`=:path WHERE `rec_no`=:rec_no;"),
                {{"path", "5.12."}, {"rec_no", recNo.toInt()}}, false);
        QVERIFY2(path.ok, qPrintable(path.error));
        QCOMPARE(value("SELECT path FROM branches WHERE rec_no = " + recNo),
                 QString("10.12.13." + recNo + '.'));

        QVERIFY(arrange("UPDATE branches SET allow_edit = '12' WHERE rec_no = " + recNo));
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
        QCOMPARE(value(QStringLiteral("SELECT CONCAT(parent, '|', path = CONCAT(rec_no, '.')) "
                                      "FROM branches WHERE title = 'orphan'")),
                 QStringLiteral("0|1"));
    }
};

QTEST_GUILESS_MAIN(tst_BranchCalls)
#include "tst_branchcalls.moc"
