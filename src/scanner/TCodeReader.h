#pragma once

#include <QImage>
#include <QString>

// Reads one code from a picture: QR, DataMatrix, Aztec, PDF417, EAN-13/8, UPC,
// Code 128/39/93, Codabar, ITF and the other formats the reader library knows.
class TCodeReader {
public:
    // The code's text, or an empty text when the picture shows none. Safe from
    // any thread; the picture is only read.
    static QString Read(const QImage &picture);
};
