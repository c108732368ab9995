#pragma once

#include <QImage>
#include <QString>

// Printed labels drawn in memory, as a camera would see them held up.
namespace CodePictures {

enum Format { QRCode, EAN13, Code128, DataMatrix };

// The bare code: black on white with a quiet zone, `width` x `height` pixels
// (codes of one row, EAN-13 and Code 128, stretch to that size).
QImage Label(Format format, const QString &text, int width, int height);

// A camera frame of `frameSize`: a grey, uneven background with the label in
// the middle, at `labelWidth` pixels wide. RGB32, as cameras deliver it.
QImage Frame(Format format, const QString &text, QSize frameSize = QSize(1280, 720),
             int labelWidth = 300);

// A frame of the same kind with no code in it.
QImage EmptyFrame(QSize frameSize = QSize(1280, 720));

} // namespace CodePictures
