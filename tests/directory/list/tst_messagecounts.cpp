/*
 * Checks how one poll's rows of sender and count replace a stored sender-to-count list, what total
 * they sum to, whether a repaint is reported, and the status text detail builds from that total.
 */
#include "directory/list/MessageCounts.h"

#include <QTest>

using Rows = QList<QPair<QString, QString>>;

class tst_MessageCounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void poll_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("repaint");
        QTest::addColumn<QString>("detail");
        QTest::newRow("two senders")
            << QStringList{} << Rows{{"12", "3"}, {"40", "1"}} << QStringList{"12=3", "40=1"} << 4
            << true << QStringLiteral("Сообщений: 4");
        // Rows replace the store completely: a sender missing from the poll is dropped.
        QTest::newRow("a sender gone")
            << QStringList{"12=3", "40=1"} << Rows{{"40", "1"}} << QStringList{"40=1"} << 1 << true
            << QStringLiteral("Сообщений: 1");
        // No rows empties the store yet reports no repaint, and detail of 0 is empty.
        QTest::newRow("no rows") << QStringList{"12=3"} << Rows{} << QStringList{} << 0 << false
                                 << QString();
        // For a repeated sender the later row wins, so the total is 5, not 7.
        QTest::newRow("same sender twice counts once")
            << QStringList{} << Rows{{"7", "2"}, {"7", "5"}} << QStringList{"7=5"} << 5 << true
            << QStringLiteral("Сообщений: 5");
        // Counts are stored as given, but only leading digits add to the sum: "3x" adds 3 and
        // "abc" adds 0.
        QTest::newRow("count that is not a number")
            << QStringList{} << Rows{{"7", "3x"}, {"8", "abc"}} << QStringList{"7=3x", "8=abc"} << 3
            << true << QStringLiteral("Сообщений: 3");
        QTest::newRow("empty count stores nothing")
            << QStringList{} << Rows{{"7", ""}} << QStringList{} << 0 << false << QString();
    }
    void poll()
    {
        QFETCH(QStringList, before);
        QFETCH(Rows, rows);
        QFETCH(QStringList, after);
        QFETCH(int, total);
        QFETCH(bool, repaint);
        QFETCH(QString, detail);
        NameValueList counts(before);
        // Starting from 99 shows that apply sets the total instead of adding to it.
        int sum = 99;
        QCOMPARE(MessageCounts::apply(counts, sum, rows), repaint);
        QCOMPARE(counts.lines(), after);
        QCOMPARE(sum, total);
        QCOMPARE(MessageCounts::detail(sum), detail);
    }
};

QTEST_GUILESS_MAIN(tst_MessageCounts)
#include "tst_messagecounts.moc"
