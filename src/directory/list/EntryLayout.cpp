#include "directory/list/EntryLayout.h"

#include <algorithm>

EntryLayout EntryLayout::Place(const QRectF &area, double lineStep, double cornerLeft,
                               double info2Width, double gap)
{
    const double left = area.left();
    const double right = area.right();
    const auto span = [left](double to) { return std::max(0.0, to - left); };
    EntryLayout boxes;
    const double titleRight = cornerLeft < right ? cornerLeft - gap : right;
    boxes.title = QRectF(left, area.top(), span(titleRight), area.height());

    const QRectF second = area.adjusted(0, lineStep, 0, 0);
    // The second text keeps its place at the right; the first gets what is
    // left of the line, as the second text would otherwise cover it.
    const double width2 = std::clamp(info2Width, 0.0, area.width());
    boxes.info2 = QRectF(right - width2, second.top(), width2, second.height());
    const double info1Right = width2 > 0 ? boxes.info2.left() - gap : right;
    boxes.info1 = QRectF(left, second.top(), span(info1Right), second.height());
    return boxes;
}
