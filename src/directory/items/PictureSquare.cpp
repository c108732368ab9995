#include "directory/items/PictureSquare.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace PictureSquare {

namespace {

// The source pixels one destination pixel covers along one axis, and how much
// of each (the weights sum to 1).
struct Span {
    int first = 0;
    std::vector<double> weights;
};

// The spans of `count` destination pixels over the source stretch from `start`
// of `length` pixels (both fractional), counted from the first of the `touched`
// pixels that the stretch touches.
std::vector<Span> spans(double start, double length, int count, int touched)
{
    // Coverage this small is rounding, not a pixel's share.
    constexpr double kNone = 1e-9;
    const double origin = std::floor(start);
    const double step = length / count;
    std::vector<Span> result(count);
    for (int i = 0; i < count; ++i) {
        const double from = start - origin + i * step;
        const double to = from + step;
        Span &span = result[i];
        span.first = std::clamp(int(std::floor(from + kNone)), 0, touched - 1);
        for (int k = span.first; k < to && k < touched; ++k) {
            const double covered = std::min<double>(to, k + 1) - std::max<double>(from, k);
            if (covered > kNone)
                span.weights.push_back(covered / step);
            else if (span.weights.empty())
                ++span.first;
        }
    }
    return result;
}

// Each destination pixel is the average of the source area it covers, partial
// pixels at its edges by the part covered: a fine pattern shrinks to its mean
// instead of to whichever of its pixels a sample hits.
QImage shrink(const QImage &source, const QRectF &from)
{
    const QRect touched(int(std::floor(from.left())), int(std::floor(from.top())),
                        int(std::ceil(from.right())) - int(std::floor(from.left())),
                        int(std::ceil(from.bottom())) - int(std::floor(from.top())));
    // Averages of premultiplied colours are right for transparent pixels too.
    const QImage area = source.copy(touched).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<Span> across = spans(from.left(), from.width(), Side, area.width());
    const std::vector<Span> down = spans(from.top(), from.height(), Side, area.height());

    using Channels = std::array<double, 4>;
    // Rows of the area, each already shrunk across.
    std::vector<Channels> rows(size_t(area.height()) * Side);
    for (int y = 0; y < area.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(area.constScanLine(y));
        for (int x = 0; x < Side; ++x) {
            Channels sum{};
            const Span &span = across[x];
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const QRgb p = line[span.first + int(k)];
                const double w = span.weights[k];
                sum[0] += w * qAlpha(p);
                sum[1] += w * qRed(p);
                sum[2] += w * qGreen(p);
                sum[3] += w * qBlue(p);
            }
            rows[size_t(y) * Side + x] = sum;
        }
    }
    QImage square(Side, Side, QImage::Format_ARGB32_Premultiplied);
    const auto channel = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < Side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(square.scanLine(y));
        const Span &span = down[y];
        for (int x = 0; x < Side; ++x) {
            Channels sum{};
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const Channels &c = rows[size_t(span.first + int(k)) * Side + x];
                for (int i = 0; i < 4; ++i)
                    sum[i] += span.weights[k] * c[i];
            }
            const int alpha = channel(sum[0]);
            line[x] = qRgba(std::min(channel(sum[1]), alpha), std::min(channel(sum[2]), alpha),
                            std::min(channel(sum[3]), alpha), alpha);
        }
    }
    return square;
}

// A picture smaller than the square is enlarged with bilinear filtering.
QImage enlarge(const QImage &source, const QRectF &from)
{
    QImage square(Side, Side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    if (!painter.isActive())
        return square;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = Side / from.width();
    painter.setTransform(QTransform::fromScale(scale, scale).translate(-from.left(), -from.top()));
    painter.drawImage(QPointF(0, 0), source);
    return square;
}

} // namespace

QRectF SourceRect(const QSizeF &size)
{
    const double s = std::min(size.width(), size.height());
    return QRectF((size.width() - s) / 2, (size.height() - s) / 2, s, s);
}

QImage Cut(const QImage &source)
{
    if (source.isNull()) {
        QImage blank(Side, Side, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    const QRectF from = SourceRect(source.size());
    return from.width() >= Side ? shrink(source, from) : enlarge(source, from);
}

} // namespace PictureSquare
