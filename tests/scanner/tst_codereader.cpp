// The code reader over camera-like frames: the exact text of each kind of
// label, whatever pixel layout the camera delivers, and nothing from a frame
// without a code.

#include "scanner/TCodeReader.h"
#include "support/CodePictures.h"

#include <QTest>

using CodePictures::Format;

class tst_CodeReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsExactText_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelFormat");
        const int rgb32 = QImage::Format_RGB32;
        QTest::newRow("QR, Cyrillic") << int(CodePictures::QRCode)
                                      << QStringLiteral("Переговорная «Ладога», к. 215") << rgb32;
        QTest::newRow("EAN-13 of the demo projector")
            << int(CodePictures::EAN13) << QStringLiteral("4601234567015") << rgb32;
        QTest::newRow("Code 128 inventory number")
            << int(CodePictures::Code128) << QStringLiteral("INV-000777") << rgb32;
        QTest::newRow("DataMatrix")
            << int(CodePictures::DataMatrix) << QStringLiteral("SN 7F3A-0042") << rgb32;
        // Layouts other cameras deliver, read as they are or converted first.
        QTest::newRow("QR, RGB888") << int(CodePictures::QRCode) << QStringLiteral("Склад №1")
                                    << int(QImage::Format_RGB888);
        QTest::newRow("EAN-13, grey") << int(CodePictures::EAN13) << QStringLiteral("4601234567053")
                                      << int(QImage::Format_Grayscale8);
        QTest::newRow("Code 128, RGBX")
            << int(CodePictures::Code128) << QStringLiteral("INV-000501")
            << int(QImage::Format_RGBX8888);
        QTest::newRow("QR, 16-bit colour")
            << int(CodePictures::QRCode) << QStringLiteral("https://velmo.example/r/A-104")
            << int(QImage::Format_RGB16);
    }
    void readsExactText()
    {
        QFETCH(int, format);
        QFETCH(QString, text);
        QFETCH(int, pixelFormat);
        const QImage frame =
            CodePictures::Frame(Format(format), text).convertToFormat(QImage::Format(pixelFormat));
        QCOMPARE(TCodeReader::Read(frame), text);
    }

    void nothingWithoutCode()
    {
        QCOMPARE(TCodeReader::Read(CodePictures::EmptyFrame()), QString());
        QCOMPARE(TCodeReader::Read(QImage()), QString());
    }

    // A line cut out of a picture shares its pixels with a row stride wider
    // than the line: the reader must step by the stride, not the width.
    void readsPartOfLargerPicture()
    {
        const QImage frame = CodePictures::Frame(CodePictures::QRCode, QStringLiteral("A-104"));
        const QImage wide(frame.constBits() + 200 * 4, 880, 720, frame.bytesPerLine(),
                          QImage::Format_RGB32);
        QCOMPARE(TCodeReader::Read(wide), QStringLiteral("A-104"));
    }
};

QTEST_GUILESS_MAIN(tst_CodeReader)
#include "tst_codereader.moc"
