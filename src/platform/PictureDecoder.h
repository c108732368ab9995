#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

// Every picture that comes from the server, and every picture file the user
// gives, is decoded here: its size is read from the header first, so a small
// file that holds a huge picture costs nothing. A compressed picture of a few
// hundred KB can hold tens of thousands of pixels a side, which decode to
// hundreds of MB and take seconds.
namespace PictureDecoder {

// The most pixels a picture may have to be decoded. A 24-megapixel camera's
// photo (6,000 x 4,000) fits; the pictures this program stores are 100 x 100.
constexpr qint64 MaxPixels = 25'000'000;

// The picture `bytes` hold, shrunk to fit within `shown` with its proportions
// kept when it is larger, never enlarged. A null image when the bytes hold no
// picture, one whose size the header does not tell, or one beyond MaxPixels:
// the caller shows what it shows for a picture that does not decode.
QImage Decode(const QByteArray &bytes, const QSize &shown);

// The picture `reader` holds, at its own size; a null image and `error` set
// when it holds none or one beyond MaxPixels. A file whose size its reader
// cannot tell is read whole: the user chose it.
QImage Read(QImageReader &reader, QString *error);

} // namespace PictureDecoder
