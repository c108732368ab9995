/*
 * Runs the kinds editor's three stored procedures on a caller's connection. Each function builds
 * its own db::Query, binds the login as :uid and :pid through bindLogin, binds its own parameters
 * and then runs the statement. add and edit open the query to read an answer row; remove only
 * executes it and reads nothing back.
 */
#include "directory/kinds/KindStatements.h"

#include "connect/TMyKind.h"
#include "platform/db/Query.h"

namespace KindStatements {

namespace {

void bindLogin(db::Query &query, int uid, const QString &pid)
{
    query.bindInteger(QStringLiteral("uid"), uid);
    query.bindString(QStringLiteral("pid"), pid);
}

} // namespace

int add(db::Connection &connection, int uid, const QString &pid, const QString &name)
{
    db::Query query(connection);
    query.setSQL(QStringLiteral("CALL kinds_add(:uid,:pid,:name);"));
    bindLogin(query, uid, pid);
    query.bindString(QStringLiteral("name"), name);
    query.open();
    // No answer row gives -1; otherwise the first field of the first row is taken as the new
    // kind's record number.
    if (query.recordCount() == 0)
        return -1;
    query.first();
    return query.field(0).asInteger();
}

void remove(db::Connection &connection, int uid, const QString &pid, int rec_no)
{
    db::Query query(connection);
    query.setSQL(QStringLiteral("CALL kinds_delete(:uid,:pid,:rec_no);"));
    bindLogin(query, uid, pid);
    query.bindInteger(QStringLiteral("rec_no"), rec_no);
    query.execute();
}

bool edit(db::Connection &connection, int uid, const QString &pid, const TMyKind &kind,
          const QByteArray &iconPng)
{
    db::Query query(connection);
    query.setSQL(
        QStringLiteral("CALL kinds_edit(:uid,:pid,:rec_no,:name,:isshow,:iscommunicate,:image);"));
    bindLogin(query, uid, pid);
    query.bindInteger(QStringLiteral("rec_no"), kind.id);
    query.bindString(QStringLiteral("name"), kind.title);
    // The flags go out as 0 or 1 only: any stored value other than 1, such as 2 or -1, is sent as
    // 0.
    query.bindInteger(QStringLiteral("isshow"), kind.isshow == 1 ? 1 : 0);
    query.bindInteger(QStringLiteral("iscommunicate"), kind.iscommunicate == 1 ? 1 : 0);
    query.bindBlob(QStringLiteral("image"), iconPng);
    // The answer is opened only to learn whether any row came back; its content is not read.
    query.open();
    return query.recordCount() > 0;
}

} // namespace KindStatements
