#include "directory/list/ListRows.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"

ListRows ReadListRows(db::Query &query)
{
    ListRows rows;
    if (!query.isActive())
        return rows;
    rows.reserve(query.recordCount());
    // Positions are looked up once; every row has the same columns.
    const QStringList names = query.fieldNames();
    const auto column = [&](const char *name) {
        const QString n = QString::fromLatin1(name);
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(n, Qt::CaseInsensitive) == 0)
                return i;
        }
        throw db::DbError(QStringLiteral("Field '%1' not found").arg(n));
    };
    const int cParent = column("parent"), cRecNo = column("rec_no"), cBranch = column("branch"),
              cKind = column("kind"), cPath = column("path"), cTitle = column("title"),
              cInfo1 = column("info1"), cInfo2 = column("info2"), cEmail = column("email"),
              cFqn = column("fqn"), cIp = column("ip"), cOrderby = column("orderby"),
              cIsadmin = column("isadmin"), cIschat = column("ischat"),
              cIsvideo = column("isvideo"), cUpdated = column("updated"), cImage = column("image");
    for (query.first(); !query.eof(); query.next()) {
        ListRow r;
        r.parent = query.field(cParent).asInteger();
        r.rec_no = query.field(cRecNo).asInteger();
        r.branch = query.field(cBranch).asInteger();
        r.kind = query.field(cKind).asInteger();
        r.path = query.field(cPath).asString();
        r.title = query.field(cTitle).asString();
        r.info1 = query.field(cInfo1).asString();
        r.info2 = query.field(cInfo2).asString();
        r.email = query.field(cEmail).asString();
        r.fqn = query.field(cFqn).asString();
        r.ip = query.field(cIp).asString();
        r.orderby = query.field(cOrderby).asInteger();
        r.isadmin = query.field(cIsadmin).asInteger();
        r.ischat = query.field(cIschat).asInteger();
        r.isvideo = query.field(cIsvideo).asInteger();
        r.updated = query.field(cUpdated).asDateTime();
        r.image = query.field(cImage).asBytes();
        rows.append(std::move(r));
    }
    return rows;
}
