// The chat window against a real server: two users, each with a window open on
// the other, fetching, sending, downloading and deleting.

#include "chat/ChatFixture.h"
#include "chat/ChatText.h"
#include "chat/ServerHeld.h"
#include "chat/TfrmChat.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/MessageBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// A 32-character server file name made of one repeated letter; pastingAPictureOrText checks that
// stored names are 32 characters long.
QString fn32(char c)
{
    return QString(32, QLatin1Char(c));
}

} // namespace

class tst_Chat : public ChatFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once, init before each test, cleanup after each test and
    // cleanupTestCase at the end; each slot calls one fixture step.
    void initTestCase() { setUp(); }
    void init() { reset(); }
    void cleanup() { closeWindows(); }
    void cleanupTestCase() { tearDown(); }

    // ---- opening and fetching

    void oneWindowPerPartner()
    {
        // With auth_id -1 and a partner selected, OpenFor must open no window.
        frmStart->auth_id = -1;
        frmStart->selected = item(Boris);
        TfrmChat::OpenFor(frmStart);
        QVERIFY(chatWindows().isEmpty()); // nobody logged in

        // The window is a child of the main window, and its title and labels come from the
        // directory item built for Boris in setUp.
        TfrmChat *boris = openChat(Anna, Boris);
        QVERIFY(boris);
        QCOMPARE(boris->parent(), frmStart);
        QCOMPARE(boris->windowTitle(), QStringLiteral("Борис Петров"));
        QCOMPARE(boris->LabelInfo1->text(), QStringLiteral("Программист"));
        // Whatever the partner typed is shown as typed, never as markup.
        QCOMPARE(boris->LabelInfo2->text(), QStringLiteral("<b>102</b>"));
        QCOMPARE(boris->LabelInfo2->textFormat(), Qt::PlainText);

        // Asking again for the same pair returns the window already open, while another partner
        // gets a window of its own.
        QCOMPARE(openChat(Anna, Boris), boris);
        QCOMPARE(chatWindows().size(), 1);
        TfrmChat *vera = openChat(Anna, Vera);
        QVERIFY(vera && vera != boris);
        QCOMPARE(chatWindows().size(), 2);

        // With no item selected, OpenFor opens nothing and the count stays at 2.
        frmStart->selected = nullptr;
        TfrmChat::OpenFor(frmStart);
        QCOMPARE(chatWindows().size(), 2);
        waitForTasks();
    }

    void firstFetchOfAYear()
    {
        // The clock is frozen so lastupdate can be compared with now exactly. Only the Anna–Boris
        // conversation of the last year shows, in both directions and oldest first: the 13-month
        // message and the one to Vera are left out.
        freezeClock();
        insertMessage(Anna, Boris, QStringLiteral("Старше года"), QStringLiteral("13 MONTH"));
        insertMessage(Anna, Boris, QStringLiteral("Своё, 11 месяцев"), QStringLiteral("11 MONTH"));
        insertMessage(Boris, Anna, QStringLiteral("Ответ Бориса"), QStringLiteral("6 MONTH"));
        insertMessage(Anna, Vera, QStringLiteral("Другой разговор"), QStringLiteral("1 DAY"));
        insertMessage(Boris, Anna, QStringLiteral("договор.pdf"), QStringLiteral("2 DAY"),
                      fn32('a'));
        // With a 31-character fn the message shows as text, not as a file, unlike the 32-character
        // name above it.
        insertMessage(Boris, Anna, QStringLiteral("Имя из 31 знака"), QStringLiteral("1 DAY"),
                      QString(31, u'b'));
        const QString longText = QStringLiteral("Длинное сообщение, которое не помещается в одну "
                                                "строку шириной в триста точек и переносится. ")
                                     .repeated(3);
        insertMessage(Anna, Boris, longText, QStringLiteral("1 HOUR"));

        TfrmChat *chat = openChat(Anna, Boris);
        QVERIFY(chat);
        waitForTasks();
        QCOMPARE(shown(chat),
                 (QStringList{"> Своё, 11 месяцев", "< Ответ Бориса", "< [договор.pdf]",
                              "< Имя из 31 знака", "> " + longText}));
        // The fetch got through: the next one asks from when this one started.
        QCOMPARE(chat->lastupdate, now);

        // Bubbles stack from top 5 with 5 pixels between them: each top is the previous top plus
        // its height plus 5, and current_y ends at the bottom of the last one.
        const auto &b = chat->Bubbles();
        const int areaWidth = chat->Messages->width();
        QCOMPARE(b[0]->top, 5);
        for (std::size_t i = 1; i < b.size(); ++i)
            QCOMPARE(b[i]->top, b[i - 1]->top + b[i - 1]->height + 5);
        QCOMPARE(chat->current_y, double(b.back()->top + b.back()->height));
        // Own bubbles are 300 wide and sit 5 pixels from the right edge, so left equals areaWidth
        // - 305; the partner's bubbles start at x 5.
        QCOMPARE(chat->BubbleRect(*b[0]), QRect(areaWidth - 305, 5, 300, b[0]->height));
        QCOMPARE(chat->BubbleRect(*b[1]).left(), 5);
        // b[2] is the PDF file bubble: it has a fixed height of 18 and keeps the server name in
        // TagString.
        QCOMPARE(b[2]->height, 18);
        QCOMPARE(b[2]->TagString, fn32('a'));
        // b[4] is the long own text and b[1] a one-line reply; wrapping must make b[4] about a
        // line taller than b[1].
        QVERIFY2(b[4]->height > b[1]->height + 2 * QFontMetrics(QFont()).lineSpacing() / 2,
                 "a long text wraps and its bubble grows");
        QCOMPARE(chat->LayoutBottom->y(), int(chat->current_y));
        QScrollBar *bar = chat->ScrollBar->verticalScrollBar();
        // Once loaded, the area scrolls to the bottom, where the newest message is; QTRY waits for
        // the scroll to happen.
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Own bubbles keep to the right edge, the partner's stay put.
        chat->resize(chat->width() + 100, chat->height());
        // The resize reaches the message area through layout events, hence the QTRY. Own bubbles
        // move by the 100 added pixels, while the partner's left edge stays at 5.
        QTRY_COMPARE(chat->Messages->width(), areaWidth + 100);
        QCOMPARE(chat->BubbleRect(*b[0]).left(), areaWidth + 100 - 305);
        QCOMPARE(chat->BubbleRect(*b[1]).left(), 5);
    }

    void laterFetchAddsOnlyNewMessages()
    {
        insertMessage(Boris, Anna, QStringLiteral("Первое"), QStringLiteral("2 MINUTE"));
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(chat), QStringList{"< Первое"});

        // The server answers with a margin before the time asked for, so the
        // first message comes back again and must not show twice.
        insertMessage(Boris, Anna, QStringLiteral("Второе"), QStringLiteral("0 SECOND"));
        // A fetch that returns both messages must still show each one only once.
        fetch(chat);
        QCOMPARE(shown(chat), (QStringList{"< Первое", "< Второе"}));
        // A fetch with nothing new changes nothing.
        fetch(chat);
        QCOMPARE(shown(chat), (QStringList{"< Первое", "< Второе"}));
    }

    void pollEverySixMinutes()
    {
        // The 2-second timer ticks, but with the clock frozen a fetch is due only 6 minutes after
        // the last one. The slot is called directly here instead of waiting for the timer.
        freezeClock();
        const QDateTime opened = now;
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        QVERIFY(chat->TimerCheckMessages->isActive());
        QCOMPARE(chat->TimerCheckMessages->interval(), 2000);
        insertMessage(Boris, Anna, QStringLiteral("Пока окно простаивает"),
                      QStringLiteral("0 SECOND"));

        // At 5:59 after opening, the new message is not fetched yet.
        now = opened.addSecs(5 * 60 + 59);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QVERIFY(shown(chat).isEmpty());

        now = opened.addSecs(6 * 60);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QCOMPARE(shown(chat), QStringList{"< Пока окно простаивает"});

        // The next poll counts from that fetch.
        insertMessage(Boris, Anna, QStringLiteral("Ещё одно"), QStringLiteral("0 SECOND"));
        // At 6:02 only 2 seconds have passed since the fetch at 6:00, so the new message stays
        // unfetched and only the first bubble shows.
        now = opened.addSecs(6 * 60 + 2);
        chat->TimerCheckMessagesTimer();
        waitForTasks();
        QCOMPARE(shown(chat).size(), 1);
    }

    void closedWindowIgnoresALateFetch()
    {
        insertMessage(Boris, Anna, QStringLiteral("Непрочитанное"), QStringLiteral("1 MINUTE"));
        // Hold the messages so that the window's fetch waits on the server.
        ServerHeld held(db().admin(), ServerHeld::Messages);

        QPointer<TfrmChat> chat = openChat(Anna, Boris);
        QVERIFY(chat);
        // The fetch started by opening the window is the last entry in the main window's task
        // list; after 300 ms it is still waiting on the held rows.
        const TaskHandle pending = frmStart->tasks.last();
        QTest::qWait(300);
        QVERIFY(!pending->isFinished());
        // The window is closed and deleted while its fetch still waits; the QPointer becomes null
        // on deletion.
        chat->close();
        QTRY_VERIFY(chat.isNull());

        // Once the rows are released, the fetch ends without failure and its result opens no
        // window again.
        held.release();
        waitForTasks();
        QVERIFY(pending->isFinished());
        QVERIFY(!pending->failure());
        QVERIFY(chatWindows().isEmpty());
    }

    // A fetch waiting on a stalled server answers for the polls that come
    // meanwhile: no second fetch starts behind it.
    void pollWaitsForItsLastFetch()
    {
        freezeClock();
        insertMessage(Boris, Anna, QStringLiteral("Когда сервер ожил"), QStringLiteral("0 SECOND"));
        ServerHeld held(db().admin(), ServerHeld::Messages);

        TfrmChat *chat = openChat(Anna, Boris);
        QTest::qWait(200);
        // Counts the tasks in the main window's list that have not finished yet.
        const auto running = [] {
            return std::count_if(frmStart->tasks.cbegin(), frmStart->tasks.cend(),
                                 [](const TaskHandle &t) { return !t->isFinished(); });
        };
        QCOMPARE(running(), 1);
        // now moves 7 minutes ahead, past the 6-minute poll period, and the timer fires every 20
        // ms, so polls come due many times while the first fetch waits; still only one task may
        // run.
        now = now.addSecs(7 * 60);
        chat->TimerCheckMessages->setInterval(20);
        QTest::qWait(200);
        QCOMPARE(running(), 1);

        held.release();
        waitForTasks();
        // The timer is stopped so that no further polls start before the check and cleanup.
        chat->TimerCheckMessages->stop();
        QCOMPARE(shown(chat), QStringList{"< Когда сервер ожил"});
    }

    // Painting a text bubble again uses the layout of the last paint.
    void textBubblesAreLaidOutOnce()
    {
        insertMessage(Boris, Anna,
                      QStringLiteral("Длинное сообщение, которое занимает несколько строк в "
                                     "пузыре шириной триста точек и переносится по словам."),
                      QStringLiteral("1 MINUTE"));
        TfrmChat *chat = openChat(Anna, Boris);
        waitForTasks();
        const TChatBubble &bubble = *chat->Bubbles().front();
        // Painting the area through grab gives the bubble its layout in laid.
        const QImage first = chat->Messages->grab().toImage();
        QVERIFY(bubble.laid);
        const ChatText::Laid *laid = bubble.laid.get();
        // The text must wrap to more than one line of the text font.
        QCOMPARE(int(std::ceil(laid->height())) > QFontMetrics(ChatText::TextFont()).height(),
                 true);
        // A second paint must reuse the same layout object and produce the same pixels.
        const QImage again = chat->Messages->grab().toImage();
        QCOMPARE(bubble.laid.get(), laid);
        QCOMPARE(again, first);
    }

    // ---- sending

    void sendingText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();

        // Shift+Enter inserts a line break without sending.
        type(anna->UserText, QStringLiteral("Привет,"));
        QTest::keyClick(anna->UserText, Qt::Key_Return, Qt::ShiftModifier);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("Привет,\n"));
        type(anna->UserText, QStringLiteral("Борис"));
        // Plain Enter sends the whole text, line break included, and clears the input at once,
        // before the send finishes.
        QTest::keyClick(anna->UserText, Qt::Key_Return);
        QCOMPARE(anna->UserText->toPlainText(), QString());
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> Привет,\nБорис"});
        // The release of an Enter pressed elsewhere (a dialog's) sends nothing.
        anna->UserText->setPlainText(QStringLiteral("черновик"));
        QTest::keyRelease(anna->UserText, Qt::Key_Return);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("черновик"));
        anna->UserText->clear();

        fetch(boris);
        QCOMPARE(shown(boris), QStringList{"< Привет,\nБорис"});

        // Enter with Ctrl sends too; Enter in an empty input sends nothing.
        type(boris->UserText, QStringLiteral("Здравствуй"));
        // Ctrl+Enter sends as well. Enter in the empty input then sends nothing and leaves a line
        // break, hence "\n", and the table holds two messages in total.
        QTest::keyClick(boris->UserText, Qt::Key_Return, Qt::ControlModifier);
        waitForTasks();
        QTest::keyClick(boris->UserText, Qt::Key_Return);
        waitForTasks();
        QCOMPARE(boris->UserText->toPlainText(), QStringLiteral("\n"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("2"));
        fetch(anna);
        QCOMPARE(shown(anna), (QStringList{"> Привет,\nБорис", "< Здравствуй"}));
    }

    void sendButtonAndIcon()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        // Images[2] is the icon the button shows while the input is empty, and Images[1] the one
        // shown once there is text; icons are compared by cache key.
        const qint64 clip = anna->Images[2].cacheKey();
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), clip);
        // The surrounding spaces are trimmed from the sent text, and the empty-input icon comes
        // back after sending.
        anna->UserText->setPlainText(QStringLiteral("  кнопкой  "));
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), anna->Images[1].cacheKey());
        anna->btnEnterText->click();
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> кнопкой"});
        QCOMPARE(anna->btnEnterText->icon().cacheKey(), clip);
        anna->btnEnterText->click(); // empty input: nothing
        waitForTasks();
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("1"));
    }

    void sendingFilesWithinTheLimit()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const QString small = writeFile(QStringLiteral("отчёт.pdf"), QByteArray("%PDF-1.4 отчёт"));
        // 10485759 bytes is the seeded chat_file_max_bytes, and over.bin is one byte more. Of the
        // four dropped paths only limit.bin gets through: the over-limit, empty and missing files
        // are not sent.
        const QString atLimit = writeFile(QStringLiteral("limit.bin"), QByteArray(10485759, 'x'));
        const QString over = writeFile(QStringLiteral("over.bin"), QByteArray(10485760, 'y'));
        const QString empty = writeFile(QStringLiteral("empty.txt"), QByteArray());
        QVERIFY(!small.isEmpty() && !atLimit.isEmpty() && !over.isEmpty() && !empty.isEmpty());

        anna->WriteItemChatWithFile(Boris, small, QDateTime::currentDateTime());
        waitForTasks();
        // Dropped files go the same way.
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(atLimit), QUrl::fromLocalFile(over),
                      QUrl::fromLocalFile(empty),
                      QUrl::fromLocalFile(windows().documents().filePath("missing.txt"))});
        anna->MainDragDrop(&drop);
        waitForTasks();

        QCOMPARE(shown(anna), (QStringList{"> [отчёт.pdf]", "> [limit.bin]"}));
        fetch(boris);
        QCOMPARE(shown(boris), (QStringList{"< [отчёт.pdf]", "< [limit.bin]"}));
        // fsize holds byte counts: the UTF-8 size of the PDF text, then the limit itself.
        QCOMPARE(scalar("SELECT GROUP_CONCAT(fsize ORDER BY rec_no) FROM messages"),
                 QStringLiteral("%1,10485759").arg(QByteArray("%PDF-1.4 отчёт").size()));
        QCOMPARE(fileNamed(boris, QStringLiteral("отчёт.pdf"))->TagString.size(), 32);
    }

    // "Добавить файл ..." of the message area's menu: every file chosen in the
    // dialog is sent.
    void addingFilesThroughTheDialog()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const QString first = writeFile(QStringLiteral("акт.txt"), QByteArray("акт"));
        const QString second = writeFile(QStringLiteral("счёт.txt"), QByteArray("счёт"));
        // The dialog blocks while it is shown, so a timer polling every 20 ms fills it in once it
        // is visible: both names quoted in the file name field, then a click on Open.
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, [&] {
            QFileDialog *dialog = anna->OpenDialog1;
            if (!dialog->isVisible())
                return;
            answer.stop();
            dialog->setDirectory(QFileInfo(first).absolutePath());
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("\"акт.txt\" \"счёт.txt\""));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        });
        answer.start();
        // The menu of the area's empty part, opened and chosen from as a user does.
        const QPoint empty(anna->Messages->width() / 2, anna->Messages->height() - 5);
        // The right click goes to the window handle at the point mapped into the chat window, so
        // it reaches whichever widget lies there, as a real click would.
        QTest::mouseClick(anna->Messages->window()->windowHandle(), Qt::RightButton, {},
                          anna->Messages->mapTo(anna, empty));
        QTRY_VERIFY(anna->pmMore->isVisible());
        // Down highlights the menu's first item, which must be actAddFile.
        QTest::keyClick(anna->pmMore, Qt::Key_Down);
        QCOMPARE(anna->pmMore->activeAction(), anna->actAddFile);
        QTest::keyClick(anna->pmMore, Qt::Key_Return);
        waitForTasks();
        // Each file goes in a call of its own: they may reach the server in
        // either order.
        QStringList sent = shown(anna);
        sent.sort();
        QCOMPARE(sent, (QStringList{"> [акт.txt]", "> [счёт.txt]"}));
    }

    void droppingOnTheMessagesOrTheInput()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const QString dropped = writeFile(QStringLiteral("смета.ods"), QByteArray("смета"));
        const QString named = writeFile(QStringLiteral("путь.txt"), QByteArray("путь"));
        QVERIFY(!dropped.isEmpty() && !named.isEmpty());
        anna->UserText->setPlainText(QStringLiteral("черновик"));

        // Qt hands a drag to the widget under the pointer that accepts drops; over
        // the input that is its viewport, the input being a scroll area.
        QVERIFY(anna->Messages->acceptDrops());
        QVERIFY(anna->UserText->viewport()->acceptDrops());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(dropped)});
        dragAndDrop(anna->Messages, files);
        // A failing check in dragAndDrop does not end this test by itself, so the test returns
        // here.
        if (QTest::currentTestFailed())
            return;
        waitForTasks();
        QMimeData text;
        // The dropped text is the path of a file; that file is sent, and the text does not go into
        // the input.
        text.setText(named);
        dragAndDrop(anna->UserText->viewport(), text);
        if (QTest::currentTestFailed())
            return;
        waitForTasks();

        QCOMPARE(shown(anna), (QStringList{"> [смета.ods]", "> [путь.txt]"}));
        // A dropped text names a file to send; the draft keeps what was typed.
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("черновик"));
    }

    void pastingAPictureOrText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        // A 10×10 red image on the clipboard is sent as a file by the paste action; Boris receives
        // it as a PNG named after its 32-character server name.
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
        anna->actPaste->trigger();
        waitForTasks();

        fetch(boris);
        QCOMPARE(boris->Bubbles().size(), std::size_t(1));
        const TChatBubble *bubble = boris->Bubbles().front().get();
        QCOMPARE(bubble->kind, TChatBubble::File);
        QCOMPARE(bubble->Hint, bubble->TagString + QStringLiteral(".png"));
        QCOMPARE(bubble->TagString.size(), 32);
        // Clicking the bubble downloads the file into the chat folder; the size and a pixel show
        // the image arrived intact.
        boris->FileBubbleClick(bubble);
        waitForTasks();
        const QImage received(QDir(frmStart->store_dir).filePath(bubble->Hint));
        QCOMPARE(received.size(), QSize(10, 10));
        QCOMPARE(received.pixelColor(5, 5), QColor(Qt::red));

        // Text on the clipboard goes into the input and nothing is sent.
        QGuiApplication::clipboard()->setText(QStringLiteral("вставка"));
        // The cursor sits between the brackets, so Ctrl+V gives "[вставка]" and the message count
        // stays at the one picture.
        anna->UserText->setPlainText(QStringLiteral("[]"));
        anna->UserText->moveCursor(QTextCursor::Start);
        anna->UserText->moveCursor(QTextCursor::NextCharacter);
        QTest::keyClick(anna->UserText, Qt::Key_V, Qt::ControlModifier);
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("[вставка]"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("1"));
    }

    // ---- attachments

    void openingAFile()
    {
        // Clicking the bubble saves the file in the chat folder under its display name and hands
        // the path to the desktop, where the fixture's URL handler records it.
        announceFile("первая версия", QStringLiteral("план.txt"));
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, QStringLiteral("план.txt"));
        QVERIFY(bubble);
        const QString local = QDir(frmStart->store_dir).filePath(QStringLiteral("план.txt"));

        boris->FileBubbleClick(bubble);
        waitForTasks();
        QCOMPARE(readFile(local), QByteArray("первая версия"));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(local)});

        // A second message under the same name replaces the local copy.
        announceFile("вторая версия", QStringLiteral("план.txt"));
        fetch(boris);
        const TChatBubble *second = boris->Bubbles().back().get();
        QVERIFY(second != bubble);
        // Selects the second message as the message menu does; the click handler then downloads
        // and opens that message's file again.
        boris->selected_message = second->Tag;
        boris->MenuItem10Click();
        waitForTasks();
        QCOMPARE(readFile(local), QByteArray("вторая версия"));
        QCOMPARE(opened.size(), 2);
    }

    // Each row pairs a display name another client may send with the local name expected, or an
    // empty one when the download must be refused. Only the last part of a path is kept, and a
    // name with no file part is refused.
    void downloadNamesStayInTheChatFolder_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("local"); // empty: refused
        QTest::newRow("climbing out") << "../Загрузки/выход.txt"
                                      << "выход.txt";
        QTest::newRow("absolute") << windows().documents().filePath("Загрузки/абсолютный.txt")
                                  << "абсолютный.txt";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("folder only") << "папка/"
                                     << "";
    }
    void downloadNamesStayInTheChatFolder()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, local);
        // The chat folder lies in the documents folder: "../Загрузки" is beside it.
        const QString outside = windows().documents().filePath(QStringLiteral("Загрузки"));
        QDir().mkpath(outside);
        announceFile("содержимое", displayName);
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, displayName);
        QVERIFY(bubble);

        MessageBoxes boxes;
        boris->FileBubbleClick(bubble);
        waitForTasks();
        // In every row, nothing may land in the folder beside the chat folder.
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList());
        if (local.isEmpty()) {
            // A refused name shows one message box, and nothing is saved or opened.
            QTRY_COMPARE(boxes.texts, QStringList{"Не удалось сохранить"});
            QCOMPARE(QDir(frmStart->store_dir).entryList(QDir::Files), QStringList());
            QVERIFY(opened.isEmpty());
        } else {
            const QString path = QDir(frmStart->store_dir).filePath(local);
            QCOMPARE(QDir(frmStart->store_dir).entryList(QDir::Files), QStringList{local});
            QCOMPARE(readFile(path), QByteArray("содержимое"));
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
            QVERIFY(boxes.texts.isEmpty());
        }
    }

    void savingAs()
    {
        announceFile("новое содержимое", QStringLiteral("смета.xlsx"));
        // The seed empties the files table and fn32('f') is never posted, so downloading this
        // message fails.
        insertMessage(Anna, Boris, QStringLiteral("пропавший.xlsx"), QStringLiteral("0 SECOND"),
                      fn32('f'));
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *good = fileNamed(boris, QStringLiteral("смета.xlsx"));
        const TChatBubble *gone = fileNamed(boris, QStringLiteral("пропавший.xlsx"));
        QVERIFY(good && gone);

        // Onto an existing file: replaced once the download is there.
        const QString target = writeFile(QStringLiteral("моя смета.xlsx"), "старое");
        // SaveFileAs writes to the chosen path and opens nothing.
        boris->SaveFileAs(good, target);
        waitForTasks();
        QCOMPARE(readFile(target), QByteArray("новое содержимое"));
        QVERIFY(opened.isEmpty());

        // A download that fails leaves the user's file as it was.
        const QString kept = writeFile(QStringLiteral("не трогать.xlsx"), "моё");
        boris->SaveFileAs(gone, kept);
        waitForTasks();
        QCOMPARE(readFile(kept), QByteArray("моё"));

        // A target that cannot be written is reported.
        MessageBoxes boxes;
        // A folder that does not exist makes the write fail.
        boris->SaveFileAs(good, windows().documents().filePath("нет такой папки/файл.xlsx"));
        waitForTasks();
        QTRY_COMPARE(boxes.texts, QStringList{"Не удалось сохранить"});
    }

    // ---- deletion

    void deletingTheSecondOfThree()
    {
        // Three own messages, 3, 2 and 1 minutes old, then Boris's reply, shown oldest first.
        insertMessage(Anna, Boris, QStringLiteral("Один"), QStringLiteral("3 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Два"), QStringLiteral("2 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Три"), QStringLiteral("1 MINUTE"));
        insertMessage(Boris, Anna, QStringLiteral("Ответ"), QStringLiteral("0 SECOND"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Два", "> Три", "< Ответ"}));
        const auto &b = anna->Bubbles();
        const QRect first = anna->BubbleRect(*b[0]);
        const QRect second = anna->BubbleRect(*b[1]);
        const QRect third = anna->BubbleRect(*b[2]);
        const int secondNo = b[1]->Tag;

        // The partner's message cannot be deleted: the server keeps it.
        anna->AreaContextMenu(anna->BubbleRect(*b[3]).center(), QPoint(100, 100));
        QVERIFY(anna->pmMessage->isVisible());
        QVERIFY(!anna->miMessageRemove->isEnabled());
        anna->pmMessage->hide();

        // The menu opened over a bubble selects it by its rec_no in selected_message.
        anna->AreaContextMenu(second.center(), QPoint(100, 100));
        QCOMPARE(anna->selected_message, secondNo);
        QVERIFY(anna->miMessageRemove->isEnabled());
        anna->pmMessage->hide();
        // Removal acts on selected_message after the menu is hidden. The bubble is marked removed,
        // and the others keep their rectangles.
        anna->miMessageRemove->trigger();
        // Gone at once, the gap left as it was.
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
        QCOMPARE(anna->BubbleRect(*b[0]), first);
        QCOMPARE(anna->BubbleRect(*b[2]), third);
        // The removed bubble's place now counts as empty area, so the area's general menu opens
        // instead of the message menu.
        anna->AreaContextMenu(second.center(), QPoint(100, 100));
        QVERIFY(anna->pmMore->isVisible());
        anna->pmMore->hide();
        waitForTasks();

        // The server deleted the row, and neither a later fetch nor reopening the window brings it
        // back.
        QCOMPARE(
            scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE rec_no = %1").arg(secondNo)),
            QStringLiteral("0"));
        fetch(anna);
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
        anna->close();
        QTRY_VERIFY(chatWindows().isEmpty());
        anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"> Один", "> Три", "< Ответ"}));
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs every private slot as a
// test.
QTEST_MAIN(tst_Chat)
#include "tst_chat.moc"
