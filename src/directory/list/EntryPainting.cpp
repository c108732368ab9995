#include "directory/list/EntryPainting.h"

#include "directory/list/EntryLayout.h"
#include "platform/WidgetKit.h"

#include <QFontMetricsF>
#include <QPainter>

namespace EntryPainting {

void PaintTexts(QPainter &canvas, const QFont &base, const QRectF &area, double cornerLeft,
                double gap, const QString &title, const QString &info1, const QString &info2)
{
    const QFont bold14 = WidgetKit::PixelFont(base, 14, true);
    const QFont regular14 = WidgetKit::PixelFont(base, 14, false);
    const double measured = info2.isEmpty() ? 0 : QFontMetricsF(regular14).horizontalAdvance(info2);
    const EntryLayout boxes = EntryLayout::Place(area, 16, cornerLeft, measured, gap);
    canvas.setPen(Qt::black);
    // A text too long for its box ends in an ellipsis at the box's edge, so a
    // cut is seen as one.
    const auto draw = [&canvas](const QFont &font, const QRectF &box, Qt::Alignment align,
                                const QString &text) {
        if (text.isEmpty() || box.width() <= 0)
            return;
        canvas.setFont(font);
        canvas.drawText(box, int(align | Qt::AlignTop) | Qt::TextSingleLine,
                        QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
    };
    draw(bold14, boxes.title, Qt::AlignLeft, title);
    draw(regular14, boxes.info1, Qt::AlignLeft, info1);
    draw(regular14, boxes.info2, Qt::AlignRight, info2);
}

} // namespace EntryPainting
