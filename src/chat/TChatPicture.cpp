/*
 * Paints the header picture stretched over the whole widget and clipped to a rounded rectangle,
 * then draws a thin outline around it, even when no picture is set.
 */
#include "chat/TChatPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kPictureStroke(0x87, 0xCE, 0xEB);

} // namespace

void TChatPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    if (!bitmap.isNull()) {
        p.save();
        p.setClipPath(path);
        // Drawing into r stretches the image to the widget's shape, without keeping its aspect
        // ratio.
        p.drawImage(r, bitmap);
        p.restore();
    }
    p.setPen(QPen(kPictureStroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
