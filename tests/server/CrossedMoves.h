#pragma once

// Pairs of changes that must not both pass, for sending at the same moment:
// moves that would each put one of two entries inside the other (the item
// moves, the item editor's parent change and the branch moves), and a removal
// with a move or an add under what it removes, over the seeded directory
// (SeedDirectory.h). `broken` counts what two such changes that both passed
// leave behind (0 when sound).

#include "server/SeedDirectory.h"
#include "support/ServerCall.h"

#include <QString>
#include <QTest>
#include <QVariantMap>

namespace CrossedMoves {

// The columns and rows of a data function.
inline void addData()
{
    using namespace SeedDirectory;
    QTest::addColumn<QString>("firstSql");
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QString>("secondSql");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<QString>("reset");
    QTest::addColumn<QString>("broken");

    const QString items = "UPDATE items SET parent = 0 WHERE rec_no IN (6, 7)";
    const QString itemCycle = "SELECT COUNT(*) FROM items a JOIN items b "
                              "ON a.parent = b.rec_no AND b.parent = a.rec_no";
    const QString moveItem = "CALL list_moveitem(:src,:dst);";
    QTest::newRow("list_moveitem")
        << moveItem << QVariantMap{{"src", Store}, {"dst", Keeper}} << moveItem
        << QVariantMap{{"src", Keeper}, {"dst", Store}} << items << itemCycle;
    const QVariantMap admin = ServerCall::login(Admin, ServerCall::token(Admin));
    const QString editadv = "CALL list_editadv(:uid,:pid,:recno,0,0,0,0,-1,0,:parent,'');";
    QTest::newRow("list_editadv")
        << editadv << ServerCall::merged(admin, {{"recno", Store}, {"parent", Keeper}}) << editadv
        << ServerCall::merged(admin, {{"recno", Keeper}, {"parent", Store}}) << items << itemCycle;
    // A cycle of branches, or a stored path that no longer follows the parents.
    const QString moveBranch = "CALL branches_movebranch(:rec_no,:parent);";
    QTest::newRow("branches_movebranch")
        << moveBranch << QVariantMap{{"rec_no", 11}, {"parent", 20}} << moveBranch
        << QVariantMap{{"rec_no", 20}, {"parent", 11}}
        << "UPDATE branches SET parent = IF(rec_no = 11, 10, 0) WHERE rec_no IN (11, 20)"
        << "SELECT (SELECT COUNT(*) FROM branches a JOIN branches b "
           "ON a.parent = b.rec_no AND b.parent = a.rec_no) + "
           "(SELECT COUNT(*) FROM branches b LEFT JOIN branches p ON p.rec_no = b.parent "
           "WHERE b.path <> CONCAT(IFNULL(p.path, ''), b.rec_no, '.'))";

    // A removal and a move or an add under what it removes: an entry whose
    // parent is gone. Item 8 and branch 30 are empty, made again each round.
    const QString itemOrphans = "SELECT COUNT(*) FROM items i LEFT JOIN items p "
                                "ON p.rec_no = i.parent WHERE i.parent <> 0 AND p.rec_no IS NULL";
    QTest::newRow("list_remove, list_moveitem into it")
        << "CALL list_remove(:uid,:pid,8);" << admin << moveItem
        << QVariantMap{{"src", Store}, {"dst", 8}}
        << "UPDATE items SET parent = 0 WHERE rec_no = 6; DELETE FROM items WHERE rec_no = 8; "
           "INSERT INTO items (rec_no, branch, kind, title) VALUES (8, 20, 2, 'Шкаф')"
        << itemOrphans;
    const QString branchOrphans =
        "SELECT COUNT(*) FROM branches b LEFT JOIN branches p ON p.rec_no = b.parent "
        "WHERE b.parent <> 0 AND p.rec_no IS NULL";
    const QString branch30 = "DELETE FROM branches WHERE rec_no = 30; "
                             "INSERT INTO branches (rec_no, parent, title) VALUES (30, 0, 'Архив')";
    const QString removeBranch = "CALL branches_remove(:uid,:pid,30);";
    QTest::newRow("branches_remove, branches_movebranch into it")
        << removeBranch << admin << moveBranch << QVariantMap{{"rec_no", 20}, {"parent", 30}}
        << "UPDATE branches SET parent = 0 WHERE rec_no = 20; " + branch30 << branchOrphans;
    QTest::newRow("branches_remove, a branch added under it")
        << removeBranch << admin
        << "INSERT INTO `branches` (`parent`,`title`,`info1`,`info2`,`orderby`,`allow_read`,"
           "`allow_edit`) VALUES (30,'Новый','','',0,'','');"
        << QVariantMap() << "DELETE FROM branches WHERE title = 'Новый'; " + branch30
        << branchOrphans;
}

} // namespace CrossedMoves
