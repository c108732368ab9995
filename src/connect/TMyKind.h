#pragma once

#include <QImage>
#include <QString>

// One kind of directory item, as the kinds cache holds it.
class TMyKind {
public:
    int id = 0;
    QString title;
    QImage bitmap; // the kind's icon; null when the kind has none
    int iscommunicate = 0;
    int isshow = 0;
    int ischecked = 0; // 1 while the kind is in the user's filter
};
