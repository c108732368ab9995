/*
 * Builds synthetic camera images for the tests. Label encodes text with ZXing into a
 * black-on-white grayscale bitmap. Frame paints such a label in the middle of the grey, striped
 * background that EmptyFrame makes, with a white pad around the label. zxFormat maps the local
 * enum onto ZXing formats. oneRow marks the one-row formats, which get a wider margin and a label
 * half as tall as it is wide.
 */
#include "support/CodePictures.h"

#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

namespace CodePictures {

namespace {

ZXing::BarcodeFormat zxFormat(Format format)
{
    switch (format) {
    case QRCode:
        return ZXing::BarcodeFormat::QRCode;
    case EAN13:
        return ZXing::BarcodeFormat::EAN13;
    case Code128:
        return ZXing::BarcodeFormat::Code128;
    case DataMatrix:
        return ZXing::BarcodeFormat::DataMatrix;
    }
    // Reached only if `format` holds none of the enumerators; such a value is drawn as a QR code.
    return ZXing::BarcodeFormat::QRCode;
}

bool oneRow(Format format)
{
    return format == EAN13 || format == Code128;
}

// Light grey with a soft gradient and some stripes: not a clean white page.
void paintBackground(QImage &frame)
{
    QPainter p(&frame);
    QLinearGradient g(0, 0, frame.width(), frame.height());
    g.setColorAt(0, QColor(170, 170, 160));
    g.setColorAt(1, QColor(110, 115, 120));
    p.fillRect(frame.rect(), g);
    p.setPen(QPen(QColor(90, 90, 90), 3));
    // A stripe starts every 97 pixels and slants 40 pixels to the right across the top sixth of
    // the frame.
    for (int x = 0; x < frame.width(); x += 97)
        p.drawLine(x, 0, x + 40, frame.height() / 6);
}

} // namespace

QImage Label(Format format, const QString &text, int width, int height)
{
    ZXing::MultiFormatWriter writer(zxFormat(format));
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    // One-row codes get a margin of 20, two-dimensional codes a margin of 4.
    writer.setMargin(oneRow(format) ? 20 : 4);
    // The label below takes its size from the matrix returned here.
    const ZXing::BitMatrix bits = writer.encode(text.toStdWString(), width, height);
    QImage label(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        uchar *line = label.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }
    return label;
}

QImage Frame(Format format, const QString &text, QSize frameSize, int labelWidth)
{
    QImage frame = EmptyFrame(frameSize);
    // With a labelWidth of 300, an EAN-13 or Code 128 label is 300x150 and a QR or Data Matrix
    // label is 300x300.
    const int labelHeight = oneRow(format) ? labelWidth / 2 : labelWidth;
    const QImage label = Label(format, text, labelWidth, labelHeight);
    QPainter p(&frame);
    QRect at(QPoint(0, 0), label.size());
    at.moveCenter(frame.rect().center());
    // The pad reaches 12 pixels past the label on each side, so the code sits on white paper
    // rather than on the grey background.
    p.fillRect(at.adjusted(-12, -12, 12, 12), Qt::white);
    p.drawImage(at, label);
    return frame;
}

QImage EmptyFrame(QSize frameSize)
{
    QImage frame(frameSize, QImage::Format_RGB32);
    paintBackground(frame);
    return frame;
}

} // namespace CodePictures
