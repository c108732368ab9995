/*
 * Decodes picture bytes or an open reader after checking the size its header gives against
 * MaxPixels, so an oversized picture is refused before any pixels are decoded.
 */
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace PictureDecoder {

namespace {

// An unknown size (a reader that cannot tell it) is empty too.
bool decodable(const QSize &size)
{
    // Widened to 64 bits: 50,000 x 50,000 is 2.5 billion pixels, past the int range.
    return !size.isEmpty() && qint64(size.width()) * size.height() <= MaxPixels;
}

} // namespace

QImage Decode(const QByteArray &bytes, const QSize &shown)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!decodable(size))
        return {};
    // Only a larger picture is shrunk: 400 x 200 shown in 100 x 100 is read at 100 x 50; a side
    // that rounds to 0 is kept at 1 pixel.
    if (size.width() > shown.width() || size.height() > shown.height()) {
        const QSize fitted = size.scaled(shown, Qt::KeepAspectRatio);
        reader.setScaledSize(QSize(std::max(fitted.width(), 1), std::max(fitted.height(), 1)));
    }
    return reader.read();
}

QImage Read(QImageReader &reader, QString *error)
{
    const QSize size = reader.size();
    // A file whose size its reader cannot tell is read whole.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels) {
        if (error)
            *error = QStringLiteral("картинка %1 × %2 точек слишком велика")
                         .arg(size.width())
                         .arg(size.height());
        return {};
    }
    const QImage picture = reader.read();
    if (picture.isNull() && error)
        *error = reader.errorString();
    return picture;
}

} // namespace PictureDecoder
