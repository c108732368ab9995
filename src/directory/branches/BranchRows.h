#pragma once

#include <QString>
#include <QVector>

namespace db {
class Query;
}

// One row of the branch tree's result, read by column name; NULL reads as 0 or
// the empty text.
struct BranchRow {
    int parent = 0;
    int rec_no = 0;
    int orderby = 0;
    QString path;
    QString title;
    QString info1;
    QString info2;
    QString allow_read;
    QString allow_edit;
};

using BranchRows = QVector<BranchRow>;

// Reads every row of an open result, from the first. Raises db::DbError when a
// column is missing or a value has the wrong type.
BranchRows ReadBranchRows(db::Query &query);

namespace BranchRules {

// The path of a branch below a container whose path is `containerPath` (empty
// for the top level): every record number followed by a dot, the last too.
QString ChildPath(const QString &containerPath, qint64 rec_no);

// Who may add, edit and delete branches: an administrator always; anybody else
// only on a selected node of record number 0 or more whose allow_edit is empty
// or is exactly the user's branch in decimal.
bool CanEdit(bool isadmin, bool nodeSelected, qint64 rec_no, const QString &allow_edit,
             int auth_branch);

// The parent of a branch added with the branch editor: the selected node
// (`selectedRecNo`, -1 for none), or else the top of the tree the user sees,
// which is the user's own branch; 0, the directory's top level, only when the
// tree shows the whole directory (no branch of the user's).
int NewBranchParent(qint64 selectedRecNo, int auth_branch);

} // namespace BranchRules
