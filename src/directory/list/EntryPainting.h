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

// The three texts of an entry inside `area`, placed by EntryLayout: the title
// in bold on the first line, ending `gap` before `cornerLeft` (where the
// entry's top right is drawn; area.right() when nothing is); `info1` on the
// second line at the left; `info2` on the second line at the right, with
// `info1` ending `gap` before it. Texts are drawn as plain text, on one line
// each, cut with an ellipsis to their boxes.
void PaintTexts(QPainter &canvas, const QFont &base, const QRectF &area, double cornerLeft,
                double gap, const QString &title, const QString &info1, const QString &info2);

} // namespace EntryPainting
