#include "directory/branches/BranchRows.h"

#include "platform/db/Query.h"

BranchRows ReadBranchRows(db::Query &query)
{
    BranchRows rows;
    rows.reserve(query.recordCount());
    const auto text = [&query](const char *name) {
        return query.fieldByName(QString::fromLatin1(name)).asString();
    };
    const auto number = [&query](const char *name) {
        return query.fieldByName(QString::fromLatin1(name)).asInteger();
    };
    for (query.first(); !query.eof(); query.next()) {
        BranchRow row;
        row.parent = number("parent");
        row.rec_no = number("rec_no");
        row.orderby = number("orderby");
        row.path = text("path");
        row.title = text("title");
        row.info1 = text("info1");
        row.info2 = text("info2");
        row.allow_read = text("allow_read");
        row.allow_edit = text("allow_edit");
        rows.append(row);
    }
    return rows;
}

namespace BranchRules {

QString ChildPath(const QString &containerPath, qint64 rec_no)
{
    return containerPath + QString::number(rec_no) + u'.';
}

bool CanEdit(bool isadmin, bool nodeSelected, qint64 rec_no, const QString &allow_edit,
             int auth_branch)
{
    if (isadmin)
        return true;
    return nodeSelected && rec_no >= 0 &&
           (allow_edit.isEmpty() || allow_edit == QString::number(auth_branch));
}

int NewBranchParent(qint64 selectedRecNo, int auth_branch)
{
    if (selectedRecNo >= 0)
        return int(selectedRecNo);
    return auth_branch > 0 ? auth_branch : 0;
}

} // namespace BranchRules
