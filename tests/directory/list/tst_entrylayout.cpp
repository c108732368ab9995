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
};

QTEST_APPLESS_MAIN(tst_EntryLayout)
#include "tst_entrylayout.moc"
