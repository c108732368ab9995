/*
 * Data-driven QTest cases check the ChatRules functions directly. Each _data slot adds named
 * columns and rows of inputs with expected results, and the matching slot reads one row at a time
 * through QFETCH and compares what ChatRules returns. Most rows sit right on a limit, one step on
 * either side of it, so a limit moved by a single millisecond, character or byte makes a row fail.
 */
#include "chat/ChatRules.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// The chat window's rules without a window: poll timing, the first fetch's
// start, the file-name and size limits, where a download may go, the time text.
class tst_ChatRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pollDue_data()
    {
        QTest::addColumn<qint64>("ms"); // from the last fetch's start to now
        QTest::addColumn<bool>("due");
        QTest::newRow("just fetched") << qint64(0) << false;
        QTest::newRow("5:59") << qint64(5 * 60000 + 59000) << false;
        // 6 * 60000 - 1 is 359999 ms, one below the 360000 ms of six minutes, so the poll becomes
        // due exactly at six minutes and not a millisecond earlier.
        QTest::newRow("5:59.999") << qint64(6 * 60000 - 1) << false;
        QTest::newRow("6:00") << qint64(6 * 60000) << true;
        QTest::newRow("an hour") << qint64(3600000) << true;
        // A negative offset stands for a clock set back: these two rows show the gap is judged by
        // its size, so -360000 is due and -359000 is not.
        QTest::newRow("clock set back 6:00") << qint64(-6 * 60000) << true;
        QTest::newRow("clock set back 5:59") << qint64(-(5 * 60000 + 59000)) << false;
    }
    void pollDue()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, due);
        // A fixed start keeps every row independent of the machine's clock; addMSecs with a
        // negative ms gives a now that is earlier than last.
        const QDateTime last(QDate(2025, 3, 5), QTime(14, 0, 0));
        QCOMPARE(ChatRules::PollDue(last, last.addMSecs(ms)), due);
    }

    void firstFetchFrom_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("from");
        QTest::newRow("same day a year back") << QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9))
                                              << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        // 2023 has no 29 February, so the expected start falls on the last day of February a year
        // back, at the same time of day.
        QTest::newRow("29 February cut to 28") << QDateTime(QDate(2024, 2, 29), QTime(10, 15))
                                               << QDateTime(QDate(2023, 2, 28), QTime(10, 15));
        QTest::newRow("new year's night") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1))
                                          << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1));
    }
    void firstFetchFrom()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, from);
        QCOMPARE(ChatRules::FirstFetchFrom(now), from);
    }

    void serverNames_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("canDownload");
        // The length of the server's file name decides: under 32 characters is a text, 32 or more
        // is a file, and only a name of exactly 32 can be downloaded.
        QTest::newRow("empty: a text") << 0 << false << false;
        QTest::newRow("31: a text") << 31 << false << false;
        QTest::newRow("32: a file") << 32 << true << true;
        QTest::newRow("33: a file nobody can fetch") << 33 << true << false;
    }
    void serverNames()
    {
        QFETCH(int, length);
        QFETCH(bool, isFile);
        QFETCH(bool, canDownload);
        // The name is `length` copies of 'a', so nothing but its length differs between rows.
        const QString fn(length, u'a');
        QCOMPARE(ChatRules::IsFileMessage(fn), isFile);
        QCOMPARE(ChatRules::CanDownload(fn), canDownload);
    }

    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte") << qint64(1) << true;
        // 10485760 is 10 * 1024 * 1024, so a file of one byte under that passes and one of exactly
        // that size is refused; a size of zero is refused too.
        QTest::newRow("9FFFFF") << qint64(10485759) << true;
        QTest::newRow("A00000") << qint64(10485760) << false;
    }
    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, allowed);
        QCOMPARE(ChatRules::SizeAllowed(size), allowed);
    }

    void downloadPath_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("local"); // the name inside the folder; empty: refused
        QTest::newRow("plain") << "отчёт за март.pdf"
                               << "отчёт за март.pdf";
        // Every leading folder part is dropped and only the last part is kept, so "../../.bashrc"
        // stays inside the folder as ".bashrc".
        QTest::newRow("climbing out") << "../../.bashrc"
                                      << ".bashrc";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "passwd";
        QTest::newRow("folders") << "a/b/c.txt"
                                 << "c.txt";
        // A backslash is not a path separator here, so the whole name, dots included, stays as one
        // file name.
        QTest::newRow("backslash is a character here") << "..\\x.txt"
                                                       << "..\\x.txt";
        QTest::newRow("hidden file") << ".profile"
                                     << ".profile";
        QTest::newRow("empty") << ""
                               << "";
        // When the last part is empty, "." or "..", the path is refused as empty rather than
        // pointing at the folder itself or at its parent.
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("ends in dot dot") << "a/.."
                                         << "";
        QTest::newRow("ends in slash") << "folder/"
                                       << "";
    }
    void downloadPath()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, local);
        const QString store = QStringLiteral("/home/u/Documents/velmo-chat");
        const QString path = ChatRules::DownloadPath(store, displayName);
        if (local.isEmpty()) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            return;
        }
        // Three checks: the exact text, that the file's parent is the store folder, and that
        // cleanPath leaves the path unchanged, so no ".", ".." or doubled slash remains.
        QCOMPARE(path, store + u'/' + local);
        QCOMPARE(QFileInfo(path).absolutePath(), store);
        QCOMPARE(QDir::cleanPath(path), path);
    }

    void bubbleTime_data()
    {
        QTest::addColumn<QDateTime>("dt");
        QTest::addColumn<QString>("text");
        QTest::newRow("single-digit day")
            << QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9)) << "5-03 14:07:09";
        QTest::newRow("two-digit day, midnight")
            << QDateTime(QDate(2025, 12, 31), QTime(0, 0, 0)) << "31-12 00:00:00";
        QTest::newRow("afternoon is 24-hour")
            << QDateTime(QDate(2025, 1, 10), QTime(23, 59, 59)) << "10-01 23:59:59";
    }
    void bubbleTime()
    {
        QFETCH(QDateTime, dt);
        QFETCH(QString, text);
        QCOMPARE(ChatRules::BubbleTime(dt), text);
    }

    void textToSend_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("sent");
        // Only whitespace at both ends is trimmed; line breaks inside the text stay, and input
        // that is only whitespace gives an empty string.
        QTest::newRow("Enter's line break trimmed") << "Привет\n"
                                                    << "Привет";
        QTest::newRow("inner breaks kept") << "\n  Привет,\nБорис \n"
                                           << "Привет,\nБорис";
        QTest::newRow("blank") << " \n\t\n"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void textToSend()
    {
        QFETCH(QString, input);
        QFETCH(QString, sent);
        QCOMPARE(ChatRules::TextToSend(input), sent);
    }
};

// Runs the slots without creating an application object, because none of these cases opens a
// window.
QTEST_APPLESS_MAIN(tst_ChatRules)
#include "tst_chatrules.moc"
