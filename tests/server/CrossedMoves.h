#pragma once

// Pairs of moves that would each put one of two entries inside the other, for
// sending at the same moment: the item moves, the item editor's parent change
// and the branch moves over the seeded directory (SeedDirectory.h). `broken`
// counts what two such moves that both passed leave behind (0 when sound).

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
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<QVariantMap>("second");
    QTest::addColumn<QString>("reset");
    QTest::addColumn<QString>("broken");

    const QString items = "UPDATE items SET parent = 0 WHERE rec_no IN (6, 7)";
    const QString itemCycle = "SELECT COUNT(*) FROM items a JOIN items b "
                              "ON a.parent = b.rec_no AND b.parent = a.rec_no";
    QTest::newRow("list_moveitem")
        << "CALL list_moveitem(:src,:dst);" << QVariantMap{{"src", Store}, {"dst", Keeper}}
        << QVariantMap{{"src", Keeper}, {"dst", Store}} << items << itemCycle;
    const QVariantMap admin = ServerCall::login(Admin, ServerCall::token(Admin));
    QTest::newRow("list_editadv") << "CALL list_editadv(:uid,:pid,:recno,0,0,0,0,-1,0,:parent,'');"
                                  << ServerCall::merged(admin,
                                                        {{"recno", Store}, {"parent", Keeper}})
                                  << ServerCall::merged(admin,
                                                        {{"recno", Keeper}, {"parent", Store}})
                                  << items << itemCycle;
    // A cycle of branches, or a stored path that no longer follows the parents.
    QTest::newRow("branches_movebranch")
        << "CALL branches_movebranch(:rec_no,:parent);"
        << QVariantMap{{"rec_no", 11}, {"parent", 20}}
        << QVariantMap{{"rec_no", 20}, {"parent", 11}}
        << "UPDATE branches SET parent = IF(rec_no = 11, 10, 0) WHERE rec_no IN (11, 20)"
        << "SELECT (SELECT COUNT(*) FROM branches a JOIN branches b "
           "ON a.parent = b.rec_no AND b.parent = a.rec_no) + "
           "(SELECT COUNT(*) FROM branches b LEFT JOIN branches p ON p.rec_no = b.parent "
           "WHERE b.path <> CONCAT(IFNULL(p.path, ''), b.rec_no, '.'))";
}

} // namespace CrossedMoves
