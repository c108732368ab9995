#include "PictureSquare.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace PictureSquare {

QRectF SourceRect(const QSizeF &size)
{
    const double s = std::min(size.width(), size.height());
    return QRectF((size.width() - s) / 2, (size.height() - s) / 2, s, s);
}

QImage Cut(const QImage &source)
{
    QImage square(Side, Side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    if (source.isNull())
        return square;
    QPainter painter(&square);
    if (!painter.isActive())
        return square;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF from = SourceRect(source.size());
    double scale = Side / from.width();
    // A picture whose short side is exactly Side would be drawn by a translation
    // alone, which Qt rounds to whole pixels, losing the half pixel of an odd
    // difference of the sides; a scale a hair off 1 keeps it interpolated.
    if (scale == 1.0 &&
        (from.left() != std::floor(from.left()) || from.top() != std::floor(from.top())))
        scale = 1 + 1e-9;
    painter.setTransform(QTransform::fromScale(scale, scale).translate(-from.left(), -from.top()));
    painter.drawImage(QPointF(0, 0), source);
    return square;
}

} // namespace PictureSquare
