#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace EntryPainting {

// Backgrounds of an entry of the directory list or the branch tree, and of the
// selected one.
inline const QColor ItemBack{0xB0, 0xC4, 0xDE};
inline const QColor SelectedBack{0xAD, 0xD8, 0xE6};

// The three texts of an entry inside `area`: the title in bold on the first
// line; `info1` on the second line at the left; `info2` on the second line at
// the right, over a box of `back` that covers whatever of `info1` lies under it
// and reaches `coverPad` further left. Texts are drawn as plain text, on one
// line each.
void PaintTexts(QPainter &canvas, const QFont &base, const QRectF &area, const QColor &back,
                double coverPad, const QString &title, const QString &info1, const QString &info2);

} // namespace EntryPainting
