/*
 * Checks how WindowPlacement reads stored setting text as a flag or a number with a fallback, and
 * how it snaps a window's top onto the nearest work-area top.
 */
#include "directory/list/WindowPlacement.h"

#include <QTest>

class tst_WindowPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void expandedKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expanded");
        // Numbers read as nonzero = true; the words are matched regardless of case; empty or
        // unknown text returns the default passed in.
        QTest::newRow("written true") << "-1" << true;
        QTest::newRow("written false") << "0" << false;
        QTest::newRow("other number") << "5" << true;
        QTest::newRow("word false") << "FALSE" << false;
        QTest::newRow("word true") << "true" << true;
        QTest::newRow("missing keeps default") << "" << true;
        QTest::newRow("junk keeps default") << "no" << true;
    }
    void expandedKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, expanded);
        QCOMPARE(WindowPlacement::readBool(text, true), expanded);
    }

    void sizeKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // Fractions are accepted, while empty, non-numeric and infinite text all return the
        // default.
        QTest::newRow("whole") << "600" << 600.0;
        QTest::newRow("fraction") << "612.5" << 612.5;
        QTest::newRow("missing") << "" << -1.0;
        QTest::newRow("junk") << "wide" << -1.0;
        QTest::newRow("not finite") << "inf" << -1.0;
    }
    void sizeKeys()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(WindowPlacement::readNumber(text, -1.0), value);
    }

    void snapping_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<QList<double>>("areas");
        QTest::addColumn<int>("snapped");
        // A top within 29 px of an area's top, above or below, snaps to it; 30 px away stays put.
        QTest::newRow("29 below") << 29 << QList<double>{0} << 0;
        QTest::newRow("29 above") << -29 << QList<double>{0} << 0;
        QTest::newRow("30 below stays") << 30 << QList<double>{0} << 30;
        // An area top of 27.6 rounds to 28.
        QTest::newRow("panel on top") << 40 << QList<double>{27.6} << 28;
        QTest::newRow("second display") << 1100 << QList<double>{0, 1080} << 1080;
        // Areas are checked in order, each against the result of the previous one: 20 snaps to 0,
        // and 0 is then within 25 of the next top, giving 25.
        QTest::newRow("later display sees new top") << 20 << QList<double>{0, 25} << 25;
    }
    void snapping()
    {
        QFETCH(int, top);
        QFETCH(QList<double>, areas);
        QFETCH(int, snapped);
        QCOMPARE(WindowPlacement::snapTop(top, areas), snapped);
    }
};

QTEST_GUILESS_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
