#pragma once

#include <QRectF>

// Where the texts of a list entry go: the title on the first line, stopping
// short of what the entry shows at its top right (the date, the icons and the
// unread count); the second text at the right of the second line, and the
// first text left of it. However narrow the entry, no text runs under another
// or under the corner; a text is cut to its box.
class EntryLayout {
public:
    QRectF title;
    QRectF info1;
    QRectF info2;

    // `area`: the part of the entry that holds the texts; the second line
    // starts `lineStep` below its top. `cornerLeft`: where the top right's
    // drawing begins, area.right() or more when there is none. `info2Width`:
    // the second text as measured. `gap`: kept clear between neighbours.
    static EntryLayout Place(const QRectF &area, double lineStep, double cornerLeft,
                             double info2Width, double gap);
};
