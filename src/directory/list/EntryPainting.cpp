#include "directory/list/EntryPainting.h"

#include "platform/WidgetKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace EntryPainting {

void PaintTexts(QPainter &canvas, const QFont &base, const QRectF &area, const QColor &back,
                double coverPad, const QString &title, const QString &info1, const QString &info2)
{
    const int single = Qt::TextSingleLine;
    const QFont regular14 = WidgetKit::PixelFont(base, 14, false);
    canvas.setPen(Qt::black);
    canvas.setFont(WidgetKit::PixelFont(base, 14, true));
    canvas.drawText(area, Qt::AlignLeft | Qt::AlignTop | single, title);
    const QRectF second = area.adjusted(0, 16, 0, 0);
    canvas.setFont(regular14);
    canvas.drawText(second, Qt::AlignLeft | Qt::AlignTop | single, info1);

    const double right = second.right();
    const double measured = QFontMetricsF(regular14).horizontalAdvance(info2);
    const double left = std::max(second.left(), right - measured);
    canvas.fillRect(
        QRectF(left - coverPad, second.top(), right - (left - coverPad), second.height()), back);
    canvas.drawText(QRectF(left, second.top(), right - left, second.height()),
                    Qt::AlignRight | Qt::AlignTop | single, info2);
}

} // namespace EntryPainting
