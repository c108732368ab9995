/*
 * Decodes one code from a QImage with ZXing. viewOf maps the Qt pixel layout to ZXing's, and Read
 * passes the buffer as it is when that mapping exists, else converts it to grayscale first. Read
 * returns the decoded text or an empty string.
 */
#include "scanner/TCodeReader.h"

#include <ZXing/ReadBarcode.h>

namespace {

// The camera's own pixel layouts go to the reader as they are: converting a
// 1280 x 720 frame first would cost about as much as a quick decode.
bool viewOf(const QImage &picture, ZXing::ImageFormat &format)
{
    switch (picture.format()) {
    case QImage::Format_Grayscale8:
        format = ZXing::ImageFormat::Lum;
        return true;
    case QImage::Format_RGB888:
        format = ZXing::ImageFormat::RGB;
        return true;
    case QImage::Format_BGR888:
        format = ZXing::ImageFormat::BGR;
        return true;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        format = ZXing::ImageFormat::RGBX;
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // The 32-bit Qt formats store each pixel as a native-endian integer, so on little-endian
        // machines the bytes in memory run B, G, R, X.
        format =
            Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
        return true;
    default:
        return false;
    }
}

} // namespace

QString TCodeReader::Read(const QImage &picture)
{
    if (picture.isNull())
        return QString();
    // pixels owns the buffer the view points into, so a converted copy stays alive until decoding
    // ends.
    QImage pixels = picture;
    ZXing::ImageFormat format;
    if (!viewOf(pixels, format)) {
        pixels = picture.convertToFormat(QImage::Format_Grayscale8);
        format = ZXing::ImageFormat::Lum;
    }
    const ZXing::ImageView view(pixels.constBits(), pixels.width(), pixels.height(), format,
                                int(pixels.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    if (!result.isValid())
        return QString();
    return QString::fromStdString(result.text());
}
