/*
 * Table-driven checks of the list's pure text rules: how a search box is filtered, when a search
 * statement is chosen, and how an update time is shown against a fixed reference time. Each data
 * function supplies inputs with expected results, and its paired slot compares them without any
 * GUI.
 */
#include "directory/list/ListRules.h"

#include <QTest>

using namespace ListRules;

class tst_ListRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchFilter_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("filtered");
        QTest::newRow("two letters") << "ab"
                                     << "ab";
        // Letters (Latin, Latin-1, Cyrillic with Ё/ё), digits and inner spaces stay; punctuation
        // is dropped, not replaced by anything.
        QTest::newRow("e-mail address loses @ and dots") << "ivan.petrov@corp.ru"
                                                         << "ivanpetrovcorpru";
        QTest::newRow("punctuation only") << "@.-+()_,;:!?\"'/\\"
                                          << "";
        // Trimming happens before filtering, so the space exposed by dropping the dashes stays:
        // "-- abc" gives " abc".
        QTest::newRow("two dashes, a space, three letters") << "-- abc"
                                                            << " abc";
        QTest::newRow("Cyrillic with Ё and ё, inner spaces kept")
            << QStringLiteral("  Ёлкин  ёжик, Иван!\t") << QStringLiteral("Ёлкин  ёжик Иван");
        QTest::newRow("phone number keeps its digits") << "+7 (495) 123-45-67"
                                                       << "7 495 1234567";
        // The tab, CR and LF go by trimming; the trailing 0x01 goes as well.
        QTest::newRow("controls trimmed at both ends") << "\t\r\nabc\x01"
                                                       << "abc";
        QTest::newRow("Latin-1 letters and the U+00A8/U+00B8 pair stay")
            << QStringLiteral("Müller ¨¸ Ø") << QStringLiteral("Müller ¨¸ Ø");
        QTest::newRow("other scripts and symbols go")
            << QStringLiteral("Ωμέγα №5 €20 😀x") << QStringLiteral(" 5 20 x");
        // A lone high surrogate is removed without disturbing the letters after it.
        QTest::newRow("an unpaired surrogate goes")
            << QString(QChar(0xD800)) + QStringLiteral("ab") << "ab";
    }
    void searchFilter()
    {
        QFETCH(QString, box);
        QFETCH(QString, filtered);
        QCOMPARE(FilterSearchText(box), filtered);
    }

    void statementChoice_data()
    {
        QTest::addColumn<QString>("searchString");
        QTest::addColumn<bool>("withSearch");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << "" << false << "";
        // The search call is used only when the trimmed text has at least 3 UTF-16 code units; "
        // ab " trims to 2 and sends nothing.
        QTest::newRow("two letters") << "ab" << false << "";
        QTest::newRow("two letters in spaces") << "  ab " << false << "";
        QTest::newRow("three letters") << "abc" << true << "abc";
        QTest::newRow("leading space trimmed") << " abc" << true << "abc";
        QTest::newRow("inner space counts") << "a b" << true << "a b";
        QTest::newRow("Cyrillic counts by code unit")
            << QStringLiteral("Ёлк") << true << QStringLiteral("Ёлк");
    }
    void statementChoice()
    {
        QFETCH(QString, searchString);
        QFETCH(bool, withSearch);
        QFETCH(QString, sent);
        const ListStatement s = ChooseListStatement(searchString);
        QCOMPARE(s.withSearch, withSearch);
        // Both calls bind :uid, :pid, :branch and :kinds; only the search call adds :search.
        QCOMPARE(s.sql,
                 withSearch
                     ? QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);")
                     : QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"));
        QCOMPARE(s.search, sent);
    }

    void dateText_data()
    {
        QTest::addColumn<QDateTime>("updated");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("today");
        // A fixed noon reference, passed again in dateText. Today's times show zero-padded
        // hours.minutes, even later than the reference; other days show the day unpadded, a
        // two-digit month and the year.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
        QTest::newRow("today, morning")
            << QDateTime(QDate(2026, 3, 10), QTime(9, 5)) << "09.05" << true;
        QTest::newRow("today, later than now")
            << QDateTime(QDate(2026, 3, 10), QTime(23, 59)) << "23.59" << true;
        QTest::newRow("yesterday evening")
            << QDateTime(QDate(2026, 3, 9), QTime(22, 0)) << "9.03.2026" << false;
        QTest::newRow("a few days ago")
            << QDateTime(QDate(2026, 3, 3), QTime(8, 0)) << "3.03.2026" << false;
        // 19 days and an hour back still shows, but 20 whole days back or a year back gives empty
        // text.
        QTest::newRow("19 whole days") << now.addDays(-19).addSecs(-3600) << "19.02.2026" << false;
        QTest::newRow("20 whole days") << now.addDays(-20) << "" << false;
        QTest::newRow("a year ago") << now.addYears(-1) << "" << false;
        // Future days within range also show as dates, never as times.
        QTest::newRow("in five days") << now.addDays(5) << "15.03.2026" << false;
        QTest::newRow("no date") << QDateTime() << "" << false;
    }
    void dateText()
    {
        QFETCH(QDateTime, updated);
        QFETCH(QString, text);
        QFETCH(bool, today);
        const UpdatedText t = UpdatedDateText(updated, QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        QCOMPARE(t.text, text);
        QCOMPARE(t.today, today);
    }
};

QTEST_GUILESS_MAIN(tst_ListRules)
#include "tst_listrules.moc"
