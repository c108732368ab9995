#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

// One entry of the directory list: an item, or a branch header (Tag -1). Nested
// entries are its child objects. Its objectName is "item<rec_no>" or
// "header<branch>", unique within the list: the list's cache key.
class TMyItem : public QObject {
    Q_OBJECT

public:
    explicit TMyItem(QObject *parent = nullptr) : QObject(parent) {}

    qint64 Tag = -1;   // the item's record number; -1 for a branch header
    QString TagString; // a header's branch title

    QString title;
    QString info1;
    QString info2;
    QString path;
    QString email;
    int orderby = 0;
    int kind = -1;
    int branch = 0;
    QImage bitmap; // the kind's icon, replaced by the item's own picture; may be null
    int isadmin = 0;
    int ischat = 0;
    int isvideo = 0;
    QString fqn;
    QString ip;
    QDateTime updated;
    QString allow_read;
    QString allow_edit;
};
