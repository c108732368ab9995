/*
 * Checks that PictureDecoder::Decode shrinks encoded pictures to fit a 100 by 100 box with
 * proportions kept, never enlarges them, and returns a null image for huge, unreadable or empty
 * bytes.
 */
#include "platform/PictureDecoder.h"
#include "support/PictureBytes.h"

#include <QTest>

namespace {

QByteArray png(QSize size, const QColor &colour)
{
    // One solid colour makes any sampled pixel of the decoded result predictable.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return PictureBytes::Png(image);
}

} // namespace

class tst_PictureDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pictures come out no larger than they are shown, proportions kept; a
    // huge one is not decoded at all.
    void decodesToTheShownSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded"); // invalid: no picture
        const QColor green(Qt::green);
        QTest::newRow("as large as shown") << png({100, 100}, green) << QSize(100, 100);
        // 400 by 200 scaled by 100/400 gives 100 by 50.
        QTest::newRow("larger: shrunk") << png({400, 200}, green) << QSize(100, 50);
        // 1000 by 2 scaled by 100/1000 would give 0.2 rows; one pixel is kept.
        QTest::newRow("a thin strip keeps a pixel") << png({1000, 2}, green) << QSize(100, 1);
        QTest::newRow("smaller: not enlarged") << png({50, 20}, green) << QSize(50, 20);
        QTest::newRow("5,600 x 5,600 in a few KB") << PictureBytes::HugePng() << QSize();
        QTest::newRow("no picture") << QByteArray("not a picture at all") << QSize();
        QTest::newRow("no bytes") << QByteArray() << QSize();
    }
    void decodesToTheShownSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        const QImage picture = PictureDecoder::Decode(bytes, QSize(100, 100));
        // An invalid expected size stands for no picture, so nullness alone is checked then.
        QCOMPARE(picture.isNull(), !decoded.isValid());
        if (decoded.isValid()) {
            QCOMPARE(picture.size(), decoded);
            // The top row's middle pixel shows the content survived decoding and scaling.
            QCOMPARE(picture.pixelColor(decoded.width() / 2, 0), QColor(Qt::green));
        }
    }
};

QTEST_GUILESS_MAIN(tst_PictureDecoder)
#include "tst_picturedecoder.moc"
