#include "directory/list/EntryLayout.h"

#include <algorithm>

EntryLayout EntryLayout::Place(const QRectF &area, double lineStep, double cornerLeft,
                               double info2Width, double gap)
{
    // An entry deep in a narrow list can be narrower than its own margins:
    // the area is then of no width (or height), and so is every box in it.
    const double left = area.left();
    const double right = area.right();
    const auto span = [left](double to) { return std::max(0.0, to - left); };
    const double height = std::max(0.0, area.height());
    EntryLayout boxes;
    const double titleRight = cornerLeft < right ? cornerLeft - gap : right;
    boxes.title = QRectF(left, area.top(), span(titleRight), height);

    const double secondTop = area.top() + lineStep;
    const double secondHeight = std::max(0.0, height - lineStep);
    // The second text keeps its place at the right; the first gets what is
    // left of the line, as the second text would otherwise cover it.
    const double width2 = std::clamp(info2Width, 0.0, std::max(0.0, area.width()));
    boxes.info2 = QRectF(right - width2, secondTop, width2, secondHeight);
    const double info1Right = width2 > 0 ? boxes.info2.left() - gap : right;
    boxes.info1 = QRectF(left, secondTop, span(info1Right), secondHeight);
    return boxes;
}
