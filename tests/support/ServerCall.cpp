/*
 * Runs single statements through the program's own Query class and keeps what comes back as plain
 * rows of fields. Both run overloads end in the one that takes a connection. Result's at and join
 * then find columns by name, and login and merged build the bind maps.
 */
#include "support/ServerCall.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace ServerCall {

QString token(int recNo, const QString &password)
{
    // Record number 12 and password "pw" hash the text "12pw"; the hex digest comes back in
    // lowercase.
    const QByteArray text = (QString::number(recNo) + password).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

const db::Field &Result::at(int row, const QString &column) const
{
    return rows.at(row).at(columns.indexOf(column));
}

// Names {"a","b"} over rows (1, NULL) and (2, x) give "1:NULL|2:x"; no rows at all give an empty
// string.
QString Result::join(const QStringList &names) const
{
    QStringList out;
    for (const auto &row : rows) {
        QStringList cells;
        for (const QString &n : names)
            cells << asText(row.at(columns.indexOf(n)));
        out << cells.join(QLatin1Char(':'));
    }
    return out.join(QLatin1Char('|'));
}

QString asText(const db::Field &f)
{
    return f.isNull() ? QStringLiteral("NULL") : f.asString();
}

Result run(const db::ConnectionSettings &settings, const QString &sql, const QVariantMap &binds,
           bool open)
{
    // The connection lasts for this call only.
    db::Connection connection(settings);
    return run(connection, sql, binds, open);
}

Result run(db::Connection &connection, const QString &sql, const QVariantMap &binds, bool open)
{
    Result r;
    try {
        db::Query q(connection);
        q.setSQL(sql);
        for (auto it = binds.begin(); it != binds.end(); ++it) {
            const QVariant &v = it.value();
            // Types other than the three below are bound as text: a bool binds "true", and a
            // qint64 binds its digits.
            switch (v.typeId()) {
            case QMetaType::Int:
                q.bindInteger(it.key(), v.toInt());
                break;
            case QMetaType::QByteArray:
                q.bindBlob(it.key(), v.toByteArray());
                break;
            case QMetaType::QDateTime:
                q.bindDateTime(it.key(), v.toDateTime());
                break;
            default:
                q.bindString(it.key(), v.toString());
            }
        }
        // An executed statement comes back with ok set and no columns or rows.
        if (!open) {
            q.execute();
            return r;
        }
        q.open();
        r.columns = q.fieldNames();
        for (q.first(); !q.eof(); q.next()) {
            QList<db::Field> row;
            for (int c = 0; c < q.fieldCount(); ++c)
                row << q.field(c);
            r.rows << row;
        }
    } catch (const db::DbError &e) {
        r.ok = false;
        r.error = e.message();
    }
    return r;
}

QVariantMap login(int uid, const QString &pid)
{
    return {{QStringLiteral("uid"), uid}, {QStringLiteral("pid"), pid}};
}

// Values of b win on keys both maps have; the caller's a is left untouched, being taken by value.
QVariantMap merged(QVariantMap a, const QVariantMap &b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

} // namespace ServerCall
