#pragma once

#include "platform/db/ConnectionSettings.h"
#include "platform/db/Query.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace db {
class Connection;
}

// One statement sent the way the program sends it, for the tests of the
// server's procedures.
namespace ServerCall {

// Login token as the client computes it: MD5 of the decimal record number
// followed by the password.
QString token(int recNo, const QString &password = QStringLiteral("pw"));

struct Result {
    bool ok = true;
    QString error;
    QStringList columns;
    QList<QList<db::Field>> rows;

    int count() const { return int(rows.size()); }
    const db::Field &at(int row, const QString &column) const;
    // The named columns of every row, "a:b|a:b|…", for compact comparisons.
    QString join(const QStringList &names) const;
};

QString asText(const db::Field &f);

// Runs one statement on a connection of its own. open = read rows (the
// client "opens" it), else execute. Binds by the type of each value: int,
// QByteArray (blob), QDateTime, anything else as text. Database errors come
// back in the result.
Result run(const db::ConnectionSettings &settings, const QString &sql,
           const QVariantMap &binds = {}, bool open = true);
// The same on a connection the caller keeps open.
Result run(db::Connection &connection, const QString &sql, const QVariantMap &binds = {},
           bool open = true);

QVariantMap login(int uid, const QString &pid);
QVariantMap merged(QVariantMap a, const QVariantMap &b);

} // namespace ServerCall
