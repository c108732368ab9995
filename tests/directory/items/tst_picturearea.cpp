#include "directory/items/PictureSquare.h"
#include "directory/items/TPictureArea.h"
#include "support/MessageBoxes.h"
#include "support/PictureBytes.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);

// A picture whose middle square is green; what lies outside it is red on the
// left or top and blue on the right or bottom. `left` and `top` are where the
// green starts, `side` its size, in whole pixels.
QImage banded(QSize size, int left, int top, int side)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Red);
    QPainter p(&image);
    p.fillRect(QRect(left, top, side, side), Green);
    if (size.width() > size.height())
        p.fillRect(QRect(left + side, 0, size.width(), size.height()), Blue);
    else
        p.fillRect(QRect(0, top + side, size.width(), size.height()), Blue);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Delivers a drop as the platform's drag loop does: enter, move, drop.
bool drop(QWidget *target, const QMimeData *data)
{
    const QPoint pos(50, 50);
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted() || move.dropAction() != Qt::CopyAction)
        return false;
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

class tst_PictureArea : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TPictureArea> m_area;

    QString write(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        if (!image.save(path, "PNG"))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QColor pixel(int x, int y) const { return m_area->bitmap.pixelColor(x, y); }

private Q_SLOTS:
    void init()
    {
        m_area = std::make_unique<TPictureArea>();
        m_area->resize(100, 100);
    }

    void cleanup() { m_area.reset(); }

    // Each source becomes its middle square, halves of pixels kept, at 100 x 100.
    void loadsTheCentredSquare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("square");
        QTest::addColumn<QImage>("source");
        // Per output point (x, y): the colour expected there.
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QList<QColor>>("colours");

        QTest::newRow("200x100: x 50 to 150")
            << QSize(200, 100) << QRectF(50, 0, 100, 100) << banded({200, 100}, 50, 0, 100)
            << QList<QPoint>{{1, 50}, {50, 1}, {98, 50}, {50, 98}}
            << QList<QColor>{Green, Green, Green, Green};
        QTest::newRow("50x80: y 15 to 65, scaled up")
            << QSize(50, 80) << QRectF(0, 15, 50, 50) << banded({50, 80}, 0, 15, 50)
            << QList<QPoint>{{50, 2}, {2, 50}, {50, 97}, {97, 50}}
            << QList<QColor>{Green, Green, Green, Green};
        // Column 0 is red and column 100 blue: the cut from x 0.5 to 100.5 takes
        // half of each, so the outer columns come out as half-and-half blends.
        QTest::newRow("101x100: x 0.5 to 100.5")
            << QSize(101, 100) << QRectF(0.5, 0, 100, 100) << banded({101, 100}, 1, 0, 99)
            << QList<QPoint>{{0, 50}, {50, 50}, {99, 50}}
            << QList<QColor>{QColor(128, 128, 0), Green, QColor(0, 128, 128)};
        QImage square = banded({60, 60}, 0, 0, 30);
        {
            QPainter p(&square);
            p.fillRect(QRect(30, 0, 30, 60), Blue);
            p.fillRect(QRect(0, 0, 30, 60), Green);
        }
        QTest::newRow("square: scaled whole") << QSize(60, 60) << QRectF(0, 0, 60, 60) << square
                                              << QList<QPoint>{{2, 2}, {45, 50}, {54, 50}, {97, 97}}
                                              << QList<QColor>{Green, Green, Blue, Blue};
    }

    void loadsTheCentredSquare()
    {
        QFETCH(QSize, size);
        QFETCH(QRectF, square);
        QFETCH(QImage, source);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<QColor>, colours);

        QCOMPARE(PictureSquare::SourceRect(QSizeF(size)), square);
        const QString file = write(QStringLiteral("source.png"), source);
        QVERIFY(m_area->LoadPicture(file));
        QCOMPARE(m_area->bitmap.size(), QSize(100, 100));
        QCOMPARE(m_area->Hint, file);
        QVERIFY(m_area->showBitmap);
        for (int i = 0; i < points.size(); ++i) {
            const QColor got = pixel(points[i].x(), points[i].y());
            QVERIFY2(near(got, colours[i]), qPrintable(QStringLiteral("at %1,%2: %3")
                                                           .arg(points[i].x())
                                                           .arg(points[i].y())
                                                           .arg(describe(got))));
        }
    }

    // A fine pattern shrinks to its mean: each pixel of the square averages the
    // area it covers. Sampling a few neighbours instead gives stripes of white
    // and black.
    void shrinksByAreaAverage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("columns");
        // Two white lines to one black, across or down; the 1000-wide picture is
        // cut from x 0.5.
        QTest::newRow("999x999, columns") << QSize(999, 999) << true;
        QTest::newRow("1000x999, rows") << QSize(1000, 999) << false;
    }
    void shrinksByAreaAverage()
    {
        QFETCH(QSize, size);
        QFETCH(bool, columns);
        QImage pattern(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = (columns ? x : y) % 3 == 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(write(QStringLiteral("pattern.png"), pattern))});
        QVERIFY(drop(m_area.get(), &file));
        QCOMPARE(m_area->bitmap.size(), QSize(100, 100));
        // Each square pixel covers about ten lines, three or four of them black.
        int lowest = 255, highest = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const QColor c = pixel(x, y);
                QCOMPARE(c.red(), c.blue());
                lowest = std::min(lowest, c.red());
                highest = std::max(highest, c.red());
            }
        QVERIFY2(lowest >= 150 && highest <= 180,
                 qPrintable(QStringLiteral("%1 to %2").arg(lowest).arg(highest)));
    }

    void namesThatAreNoPictureChangeNothing()
    {
        const QString first = write(QStringLiteral("first.png"), banded({10, 10}, 0, 0, 10));
        QVERIFY(m_area->LoadPicture(first));
        const QImage before = m_area->bitmap;

        MessageBoxes boxes;
        QVERIFY(!m_area->LoadPicture(m_dir.filePath(QStringLiteral("missing.png"))));
        QVERIFY(!m_area->LoadPicture(m_dir.path())); // a folder
        QVERIFY(!m_area->LoadPicture(QString()));
        // The message does not hold the caller in a loop of its own: it is up
        // as soon as the load returns, or not at all.
        QVERIFY(!QApplication::activeModalWidget());

        const QString broken = writeBytes(QStringLiteral("broken.png"), "not a picture at all");
        QVERIFY(!m_area->LoadPicture(broken));
        QVERIFY(QApplication::activeModalWidget());
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().startsWith(QStringLiteral("Ошибка. ")));
        QVERIFY(boxes.texts.first().contains(broken));
        QCOMPARE(m_area->bitmap, before);
        QCOMPARE(m_area->Hint, first);

        // A small file that holds a huge picture is not decoded, and says so.
        const QString huge = writeBytes(QStringLiteral("huge.png"), PictureBytes::HugePng());
        QVERIFY(!m_area->LoadPicture(huge));
        QTRY_COMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts.last().contains(QStringLiteral("5600 × 5600")),
                 qPrintable(boxes.texts.last()));
        QCOMPARE(m_area->bitmap, before);
        QCOMPARE(m_area->Hint, first);
    }

    void dropsLoadEveryFileInTurn()
    {
        QList<QUrl> urls;
        const QList<QColor> colours{Red, Green, Blue};
        for (int i = 0; i < 3; ++i) {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(colours[i]);
            urls << QUrl::fromLocalFile(write(QStringLiteral("drop%1.png").arg(i), image));
        }
        QMimeData files;
        files.setUrls(urls);
        QVERIFY(drop(m_area.get(), &files));
        QCOMPARE(m_area->Hint, urls.last().toLocalFile());
        QVERIFY(near(pixel(50, 50), Blue));

        // A text is taken as a file name.
        QMimeData name;
        name.setText(urls.first().toLocalFile());
        QVERIFY(drop(m_area.get(), &name));
        QCOMPARE(m_area->Hint, urls.first().toLocalFile());
        QVERIFY(near(pixel(50, 50), Red));

        // A text that names no file changes nothing.
        QMimeData other;
        other.setText(QStringLiteral("Привет"));
        QVERIFY(drop(m_area.get(), &other));
        QCOMPARE(m_area->Hint, urls.first().toLocalFile());
        QVERIFY(near(pixel(50, 50), Red));

        // Picture data dropped is not taken: drops carry files.
        QMimeData picture;
        QImage green(30, 30, QImage::Format_RGB32);
        green.fill(Green);
        picture.setImageData(green);
        QVERIFY(drop(m_area.get(), &picture));
        QVERIFY(near(pixel(50, 50), Red));
    }

    void pastesPictureDataOrAFileName()
    {
        QClipboard *clipboard = QApplication::clipboard();
        QImage wide(40, 20, QImage::Format_RGB32);
        wide.fill(Red);
        {
            QPainter p(&wide);
            p.fillRect(QRect(10, 0, 20, 20), Green);
        }
        clipboard->setImage(wide);
        m_area->PasteFromClipboard();
        QVERIFY(!m_area->Hint.isEmpty());
        QCOMPARE(m_area->bitmap.size(), QSize(100, 100));
        QVERIFY(near(pixel(5, 50), Green));
        QVERIFY(near(pixel(94, 50), Green));

        QImage blue(20, 20, QImage::Format_RGB32);
        blue.fill(Blue);
        const QString file = write(QStringLiteral("pasted.png"), blue);
        clipboard->setText(file);
        m_area->PasteFromClipboard();
        QCOMPARE(m_area->Hint, file);
        QVERIFY(near(pixel(50, 50), Blue));
    }

    void clickIsReportedOnlyForAPressAndReleaseInside()
    {
        QSignalSpy clicks(m_area.get(), &TPictureArea::clicked);
        QTest::mouseClick(m_area.get(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicks.size(), 1);
        QTest::mouseClick(m_area.get(), Qt::RightButton, {}, QPoint(50, 50));
        QTest::mousePress(m_area.get(), Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(m_area.get(), Qt::LeftButton, {}, QPoint(150, 50));
        QCOMPARE(clicks.size(), 1);
    }
};

QTEST_MAIN(tst_PictureArea)
#include "tst_picturearea.moc"
