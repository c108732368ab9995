#include "directory/list/EntryLayout.h"

#include <QTest>

// An entry's texts lie in (40, 0)-(W - 5, 38); the second line starts 16 down;
// neighbours keep 5 apart.
class tst_EntryLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsNeverOverlap_data()
    {
        QTest::addColumn<double>("W");
        QTest::addColumn<double>("corner");     // where the top right's drawing begins
        QTest::addColumn<double>("info2Width"); // as measured
        QTest::addColumn<double>("titleRight");
        QTest::addColumn<double>("info1Right");
        QTest::addColumn<double>("info2Left");

        QTest::newRow("wide, nothing at the top right")
            << 320.0 << 315.0 << 60.0 << 315.0 << 250.0 << 255.0;
        QTest::newRow("wide, messenger and its count")
            << 320.0 << 281.0 << 60.0 << 276.0 << 250.0 << 255.0;
        QTest::newRow("wide, a date") << 320.0 << 265.0 << 0.0 << 260.0 << 315.0 << 315.0;
        QTest::newRow("narrow, messenger and its count")
            << 132.0 << 93.0 << 60.0 << 88.0 << 62.0 << 67.0;
        QTest::newRow("narrow, second text longer than the line")
            << 132.0 << 114.0 << 200.0 << 109.0 << 40.0 << 40.0;
        QTest::newRow("narrower than the corner: no room for a title")
            << 70.0 << 31.0 << 10.0 << 40.0 << 50.0 << 55.0;
        // Deep in a narrow list the entry is narrower than its own margins:
        // the texts' area has a width below zero, and every box is empty.
        QTest::newRow("as narrow as the margins") << 45.0 << 6.0 << 30.0 << 40.0 << 40.0 << 40.0;
        QTest::newRow("narrower than the margins") << 30.0 << 25.0 << 30.0 << 40.0 << 40.0 << 25.0;
        QTest::newRow("narrower than the margins, a date")
            << 20.0 << -35.0 << 0.0 << 40.0 << 40.0 << 15.0;
    }
    void textsNeverOverlap()
    {
        QFETCH(double, W);
        QFETCH(double, corner);
        QFETCH(double, info2Width);
        QFETCH(double, titleRight);
        QFETCH(double, info1Right);
        QFETCH(double, info2Left);
        const QRectF area(40, 0, W - 5 - 40, 38);
        const EntryLayout boxes = EntryLayout::Place(area, 16, corner, info2Width, 5);

        QCOMPARE(boxes.title, QRectF(40, 0, titleRight - 40, 38));
        QCOMPARE(boxes.info1, QRectF(40, 16, info1Right - 40, 22));
        QCOMPARE(boxes.info2, QRectF(info2Left, 16, W - 5 - info2Left, 22));
    }

    // Whatever area it is given, a width or height below zero included, no
    // box has a negative size: a painter would draw it mirrored.
    void noBoxOfNegativeSize()
    {
        for (const double width : {-60.0, -5.0, 0.0, 3.0, 20.0, 80.0})
            for (const double height : {-10.0, 0.0, 10.0, 38.0})
                for (const double corner : {-30.0, 0.0, 15.0, 1000.0})
                    for (const double info2Width : {0.0, 12.0, 200.0}) {
                        const QRectF area(40, 0, width, height);
                        const EntryLayout boxes =
                            EntryLayout::Place(area, 16, area.left() + corner, info2Width, 5);
                        for (const QRectF &box : {boxes.title, boxes.info1, boxes.info2})
                            QVERIFY2(box.width() >= 0 && box.height() >= 0,
                                     qPrintable(QStringLiteral("%1 x %2, corner %3, second text "
                                                               "%4: box %5 x %6")
                                                    .arg(width)
                                                    .arg(height)
                                                    .arg(corner)
                                                    .arg(info2Width)
                                                    .arg(box.width())
                                                    .arg(box.height())));
                    }
    }
};

QTEST_APPLESS_MAIN(tst_EntryLayout)
#include "tst_entrylayout.moc"
