#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

// Item pictures and avatars are stored as 100 x 100 squares cut from the middle
// of whatever picture the user gives.
namespace PictureSquare {

constexpr int Side = 100;

// The centred square of a picture of `size`, in fractional pixels: an odd
// difference of the sides leaves half a pixel on either side.
QRectF SourceRect(const QSizeF &size);

// The centred square of `source` at Side x Side: a larger one shrunk by area
// averaging, a smaller one enlarged bilinearly. A null source gives a blank
// (transparent) square.
QImage Cut(const QImage &source);

} // namespace PictureSquare
