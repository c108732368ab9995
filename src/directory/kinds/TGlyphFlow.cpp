/*
 * Paints a run of consecutive code points as square cells in a scroll area, with no child widgets.
 * Every layout value comes from the viewport width: columns from the width inside Padding, rows
 * from the count, and the scroll range from the resulting height. Build sets the run and refits
 * the scroll bar, and resizeEvent refits it again. paintEvent, cellAt, cellRect and the tooltip
 * all share the same arithmetic, using the scroll bar's value as the vertical offset. A click
 * counts only when the left press and the release land on the same cell.
 */
#include "directory/kinds/TGlyphFlow.h"

#include "directory/kinds/GlyphPicture.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

TGlyphFlow::TGlyphFlow(QWidget *parent)
    : QAbstractScrollArea(parent), m_font(GlyphPicture::font(GlyphPixels))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One arrow step scrolls exactly one row of cells.
    verticalScrollBar()->setSingleStep(CellSize);
    viewport()->setMouseTracking(false);
}

void TGlyphFlow::Build(char32_t first, char32_t last)
{
    m_first = first;
    // A last before first gives an empty flow; the picker's 0xE000 to 0xF8FF gives 0x18FF + 1 =
    // 6400 cells.
    m_count = last >= first ? int(last - first) + 1 : 0;
    // A press made before the rebuild must not complete a click on the new cells.
    m_pressed = -1;
    FlowResize();
    viewport()->update();
}

QString TGlyphFlow::text(int index) const
{
    const char32_t c = code(index);
    return QString::fromUcs4(&c, 1);
}

QString TGlyphFlow::hint(int index) const
{
    return GlyphPicture::hint(code(index));
}

int TGlyphFlow::columns() const
{
    // Example: a viewport 300 wide leaves 300 - 10 - 20 = 270, which holds 8 columns of 32. A
    // viewport narrower than one cell still gets one column, so divisions by columns() never
    // divide by zero.
    const int room = viewport()->width() - Padding.left() - Padding.right();
    return qMax(1, room / CellSize);
}

int TGlyphFlow::contentHeight() const
{
    // Rows round up. For example, 6400 cells in 8 columns make 800 rows, and the height is 10 +
    // 800 * 32 + 10 = 25620.
    const int rows = (m_count + columns() - 1) / columns();
    return Padding.top() + rows * CellSize + Padding.bottom();
}

void TGlyphFlow::FlowResize()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // When all cells fit, the maximum stays at 0, so the bar cannot scroll past the bottom
    // padding.
    bar->setRange(0, qMax(0, contentHeight() - viewport()->height()));
}

int TGlyphFlow::cellAt(QPoint pos) const
{
    const int x = pos.x() - Padding.left();
    // Adding the scroll value turns y into content coordinates. Points left of the padding or
    // above the first row miss every cell.
    const int y = pos.y() + verticalScrollBar()->value() - Padding.top();
    if (x < 0 || y < 0)
        return -1;
    const int column = x / CellSize;
    // The right padding and any leftover width past the last column hit no cell.
    if (column >= columns())
        return -1;
    const int index = (y / CellSize) * columns() + column;
    // Points below the last cell of a partly filled last row give -1.
    return index < m_count ? index : -1;
}

QRect TGlyphFlow::cellRect(int index) const
{
    const int cols = columns();
    return QRect(Padding.left() + (index % cols) * CellSize,
                 Padding.top() + (index / cols) * CellSize - verticalScrollBar()->value(), CellSize,
                 CellSize);
}

void TGlyphFlow::scrollToCell(int index)
{
    const QRect cell = cellRect(index);
    QScrollBar *bar = verticalScrollBar();
    // Scrolls only as far as needed to bring the whole cell into view. A cell that is already
    // fully visible leaves the bar alone.
    if (cell.top() < 0)
        bar->setValue(bar->value() + cell.top());
    else if (cell.bottom() >= viewport()->height())
        bar->setValue(bar->value() + cell.bottom() - viewport()->height() + 1);
}

void TGlyphFlow::paintEvent(QPaintEvent *event)
{
    if (m_count == 0)
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(Qt::black);
    // Only the rows the update touches are drawn.
    const QRect area = event->rect();
    const int cols = columns();
    const int scrolled = verticalScrollBar()->value();
    // Rows are found from the damaged rectangle plus the scroll offset. The first row is clamped
    // at 0 for the top padding, and the last may lie past the cells, which the loop stops at.
    const int firstRow = qMax(0, (area.top() + scrolled - Padding.top()) / CellSize);
    const int lastRow = (area.bottom() + scrolled - Padding.top()) / CellSize;
    const QFontMetrics metrics(m_font);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < cols; ++column) {
            const int index = row * cols + column;
            // Every later index is larger still, so the whole paint can end here.
            if (index >= m_count)
                return;
            // A code point the font lacks keeps its cell, empty: thousands of
            // "missing glyph" boxes would bury the icons.
            if (metrics.inFontUcs4(code(index)))
                p.drawText(cellRect(index), Qt::AlignCenter, text(index));
        }
    }
}

void TGlyphFlow::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    FlowResize();
}

void TGlyphFlow::mousePressEvent(QMouseEvent *event)
{
    // Any other button clears the press, so a right press followed by a left release never clicks.
    m_pressed = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
}

void TGlyphFlow::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = cellAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && index == m_pressed)
        Q_EMIT cellClicked(index);
    m_pressed = -1;
}

bool TGlyphFlow::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // Both branches return true so the base class adds no tooltip of its own. Passing the
        // cell's rectangle makes the tooltip disappear once the pointer leaves that cell.
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = cellAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), hint(index), viewport(), cellRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
