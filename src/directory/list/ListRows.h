#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace db {
class Query;
}

// One row of a directory list result, read by column name; NULL reads as 0, the
// empty text, an invalid date-time or an empty blob.
struct ListRow {
    int parent = 0;
    int rec_no = 0;
    int branch = 0;
    int kind = 0;
    QString path;
    QString title;
    QString info1;
    QString info2;
    QString email;
    QString fqn;
    QString ip;
    int orderby = 0;
    int isadmin = 0;
    int ischat = 0;
    int isvideo = 0;
    QDateTime updated;
    // The picture blob as sent; entries keep it compressed and decode it when
    // they are painted.
    QByteArray image;
};

using ListRows = QVector<ListRow>;

// Shorter blobs are placeholders, not pictures.
constexpr int kMinPictureBytes = 21;

// Reads every row of an open result, from the first. Raises db::DbError when a
// column is missing or a value has the wrong type.
ListRows ReadListRows(db::Query &query);
