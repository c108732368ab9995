#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Pictures as the server stores them and files hold them.
namespace PictureBytes {

inline QByteArray Png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture file of a few KB that holds far more pixels than any photo:
// 5,600 x 5,600, one bit a pixel so that making it costs the test little.
constexpr int HugeSide = 5600;

inline QByteArray HugePng()
{
    QImage image(HugeSide, HugeSide, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    return Png(image);
}

} // namespace PictureBytes
