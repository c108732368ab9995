// The chat window when the server is stalled, stopped or ends a call, and when
// the user closes the window at the wrong moment: nothing typed, sent or
// fetched is lost, every failure is told, and one stuck call holds up nothing
// else. The test runs on one processor, the smallest machine there is.

#include "chat/ChatFixture.h"
#include "chat/ServerHeld.h"
#include "chat/TfrmChat.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/MessageBoxes.h"
#include "support/ModalSteps.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <sched.h>

namespace {

// The first processor this process may run on, and only that one: the pool of
// background calls used to be sized by it.
bool runOnOneProcessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof(one), &one) == 0;
        }
    }
    return false;
}

QMessageBox *openMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Answers the next file dialog that opens with `path`, as a user types it.
void answerFileDialog(const QString &path)
{
    QTimer::singleShot(20, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            answerFileDialog(path);
            return;
        }
        chooseFile(dialog, path, QDialogButtonBox::Save);
    });
}

// Chooses `text` in the menu open now, with the pointer, as a user does.
bool choose(QMenu *menu, const QString &text)
{
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

} // namespace

class tst_ChatFailures : public ChatFixture {
    Q_OBJECT

    // The right button on a bubble of the window, as a user clicks it.
    static void rightClick(TfrmChat *chat, int recNo)
    {
        QTest::mouseClick(chat->windowHandle(), Qt::RightButton, {}, bubbleCentre(chat, recNo));
    }

    static QLabel *notLoaded(TfrmChat *chat)
    {
        return chat->findChild<QLabel *>(QStringLiteral("LabelNotLoaded"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(runOnOneProcessor());
        QCOMPARE(QThread::idealThreadCount(), 1);
        setUp();
    }
    void init() { reset(); }
    void cleanup() { closeWindows(); }
    void cleanupTestCase() { tearDown(); }

    // ---- sending text

    void failedTextSendKeepsTheText()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        stopServer();
        MessageBoxes boxes;
        type(anna->UserText, QStringLiteral("Важное сообщение"));
        QTest::keyClick(anna->UserText, Qt::Key_Return);
        QCOMPARE(anna->UserText->toPlainText(), QString());
        anna->UserText->setPlainText(QStringLiteral("начатое"));
        waitForTasks();
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("Важное сообщение\nначатое"));
        QVERIFY(shown(anna).isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("Ошибка. ")) && boxes.texts[0].size() > 8,
                 qPrintable(boxes.texts[0]));
    }

    // The server stalls the send, the user closes the window with the arrow and
    // the server ends the call. The text comes back in the input when the chat
    // opens again, or at once in a window of that chat opened meanwhile.
    void textWhoseWindowClosedComesBack_data()
    {
        QTest::addColumn<bool>("reopenedBeforeTheFailure");
        QTest::newRow("chat opened again later") << false;
        QTest::newRow("chat opened again meanwhile") << true;
    }
    void textWhoseWindowClosedComesBack()
    {
        QFETCH(bool, reopenedBeforeTheFailure);
        QPointer<TfrmChat> anna = openChat(Anna, Boris);
        waitForTasks();
        ServerHeld held(db().admin(), ServerHeld::Messages);
        type(anna->UserText, QStringLiteral("Встреча переносится на 15:00"));
        QTest::keyClick(anna->UserText, Qt::Key_Return);
        QCOMPARE(anna->UserText->toPlainText(), QString());
        QTest::mouseClick(anna->btnClose, Qt::LeftButton);
        QTRY_VERIFY(anna.isNull());

        MessageBoxes boxes;
        TfrmChat *again = reopenedBeforeTheFailure ? openChat(Anna, Boris) : nullptr;
        QVERIFY(held.endWaitingCall(QStringLiteral("INSERT INTO messages")));
        held.release();
        waitForTasks();
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
        QVERIFY(frmStart->log_full().join(u'\n').contains(
            QStringLiteral("Query execution was interrupted")));
        if (!again) {
            // Another conversation of hers does not get it.
            TfrmChat *vera = openChat(Anna, Vera);
            waitForTasks();
            QCOMPARE(vera->UserText->toPlainText(), QString());
            again = openChat(Anna, Boris);
            waitForTasks();
            QVERIFY(boxes.texts.isEmpty());
        } else {
            QTRY_COMPARE(boxes.texts, QStringList{"Ошибка. Query execution was interrupted"});
        }
        QVERIFY(again);
        QCOMPARE(again->UserText->toPlainText(), QStringLiteral("Встреча переносится на 15:00"));

        // Sent again, it goes; a later window starts empty.
        QTest::keyClick(again->UserText, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(again->UserText, Qt::Key_Return);
        waitForTasks();
        QCOMPARE(shown(again), QStringList{"> Встреча переносится на 15:00"});
        again->close();
        QTRY_VERIFY(chatWindows().size() <= 1);
        TfrmChat *third = openChat(Anna, Boris);
        QCOMPARE(third->UserText->toPlainText(), QString());
    }

    // ---- sending files and pictures

    void failedFileSendIsTold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("serverStopped");
        QTest::addColumn<QString>("told"); // "Ошибка. " and whatever the server says: ""
        QTest::newRow("empty") << "пусто.txt" << 0 << false
                               << "Ошибка. Файл «пусто.txt» пуст: пустые файлы не отправляются";
        QTest::newRow("over the limit")
            << "архив.zip" << 10485760 << false
            << "Ошибка. Файл «архив.zip» не отправлен: отправляются файлы меньше 10 МБ";
        QTest::newRow("server stopped") << "отчёт.pdf" << 100 << true << "";
    }
    void failedFileSendIsTold()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(bool, serverStopped);
        QFETCH(QString, told);
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const QString path = writeFile(name, QByteArray(size, 'x'));
        QVERIFY(!path.isEmpty());
        if (serverStopped)
            stopServer();
        MessageBoxes boxes;
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(path)});
        dragAndDrop(anna->Messages, drop);
        waitForTasks();
        QTRY_COMPARE(boxes.texts.size(), 1);
        if (told.isEmpty())
            QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("Ошибка. ")) &&
                         boxes.texts[0].size() > 8,
                     qPrintable(boxes.texts[0]));
        else
            QCOMPARE(boxes.texts[0], told);
        QVERIFY(shown(anna).isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
    }

    // A pasted picture that cannot go is told too, also when its window has
    // closed meanwhile: nothing else would say that it is gone.
    void failedPictureSendIsTold()
    {
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
        ServerHeld held(db().admin(), ServerHeld::Messages);
        QTest::keyClick(anna->UserText, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(anna->btnClose, Qt::LeftButton);
        QTRY_VERIFY(chatWindows().isEmpty());
        MessageBoxes boxes;
        QVERIFY(held.endWaitingCall(QStringLiteral("INSERT INTO messages")));
        held.release();
        waitForTasks();
        QTRY_COMPARE(boxes.texts, QStringList{"Ошибка. Query execution was interrupted"});
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
    }

    // ---- downloads

    // The server stalls a download and the user closes the window before it
    // arrives: the file is written all the same, into the chat files folder for
    // an open and to the chosen place for "Сохранить как ...".
    void downloadArrivingAfterItsWindowClosed_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("open") << false;
        QTest::newRow("save as") << true;
    }
    void downloadArrivingAfterItsWindowClosed()
    {
        QFETCH(bool, saveAs);
        announceFile("протокол совещания", QStringLiteral("протокол.txt"));
        QPointer<TfrmChat> boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, QStringLiteral("протокол.txt"));
        QVERIFY(bubble);
        const QString target =
            saveAs ? windows().documents().filePath(QStringLiteral("мой протокол.txt"))
                   : QDir(frmStart->store_dir).filePath(QStringLiteral("протокол.txt"));

        ServerHeld held(db().admin(), ServerHeld::Files);
        if (saveAs) {
            rightClick(boris, bubble->Tag);
            answerFileDialog(target);
            QVERIFY(choose(boris->pmFile, QStringLiteral("Сохранить как ...")));
        } else {
            QTest::mouseClick(boris->windowHandle(), Qt::LeftButton, {},
                              bubbleCentre(boris, bubble->Tag));
        }
        QTRY_VERIFY(frmStart->HasRunningTasks());
        QTest::mouseClick(boris->btnClose, Qt::LeftButton);
        QTRY_VERIFY(boris.isNull());
        QVERIFY(frmStart->HasRunningTasks());

        held.release();
        waitForTasks();
        QCOMPARE(readFile(target), QByteArray("протокол совещания"));
    }

    // A download that cannot be written is told without holding its call: the
    // box does not wait for its answer inside the call's hand-over.
    void failedSaveDoesNotHoldItsCall()
    {
        announceFile("смета", QStringLiteral("смета.xlsx"));
        TfrmChat *boris = openChat(Boris, Anna);
        waitForTasks();
        const TChatBubble *bubble = fileNamed(boris, QStringLiteral("смета.xlsx"));
        QVERIFY(bubble);

        // Looks at the tasks while the box is open, then answers it.
        QString told;
        bool callHeld = true;
        int ticks = 0;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            QMessageBox *box = openMessageBox();
            if (!box)
                return;
            callHeld = frmStart->HasRunningTasks();
            if (callHeld && ++ticks < 100)
                return;
            told = box->text();
            watch.stop();
            box->accept();
        });
        watch.start();
        rightClick(boris, bubble->Tag);
        answerFileDialog(windows().documents().filePath(QStringLiteral("нет папки/смета.xlsx")));
        QVERIFY(choose(boris->pmFile, QStringLiteral("Сохранить как ...")));
        QTRY_COMPARE(told, QStringLiteral("Не удалось сохранить"));
        QVERIFY(!callHeld);
        waitForTasks();
    }

    // ---- fetching

    // A fetch that failed is tried again at the next tick of the poll, not six
    // minutes later, and the window says meanwhile that it could not load.
    void failedFetchIsRetriedAtTheNextTick_data()
    {
        QTest::addColumn<bool>("serverStopped"); // else the server ends the call
        QTest::newRow("server stopped") << true;
        QTest::newRow("call ended by the server") << false;
    }
    void failedFetchIsRetriedAtTheNextTick()
    {
        QFETCH(bool, serverStopped);
        freezeClock();
        insertMessage(Boris, Anna, QStringLiteral("Старое непрочитанное"),
                      QStringLiteral("1 HOUR"));
        std::unique_ptr<ServerHeld> held;
        if (serverStopped)
            stopServer();
        else
            held = std::make_unique<ServerHeld>(db().admin(), ServerHeld::Messages);
        TfrmChat *chat = openChat(Anna, Boris);
        if (held) {
            QVERIFY(held->endWaitingCall(QStringLiteral("UPDATE messages SET isread")));
            held->release();
        }
        waitForTasks();
        QVERIFY(shown(chat).isEmpty());
        QLabel *label = notLoaded(chat);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        const QString lead = QStringLiteral("Не удалось загрузить сообщения: ");
        QVERIFY2(label->text().startsWith(lead), qPrintable(label->text()));
        if (serverStopped) {
            // Tried at every tick, it fails the same way: the log has it once.
            // The main window's unread poll fails alike and logs the same text
            // once of its own, whenever its 3 s come: it must not count here.
            frmStart->TimerCheckMess->stop();
            waitForTasks();
            // The window says it in Russian; the log has the client library's words.
            QCOMPARE(label->text().mid(lead.size()),
                     QStringLiteral("Нет такой базы данных или доступа к ней"));
            const QString error = QStringLiteral("Access denied for user");
            const qsizetype logged = frmStart->log_full().filter(error).size();
            QVERIFY(logged >= 1);
            chat->TimerCheckMessages->setInterval(50);
            QTest::qWait(500);
            waitForTasks();
            QCOMPARE(frmStart->log_full().filter(error).size(), logged);
            QVERIFY(label->isVisible());
            frmStart->TimerCheckMess->start();
        }

        startServer();
        insertMessage(Boris, Anna, QStringLiteral("Пока сервер молчал"),
                      QStringLiteral("0 SECOND"));
        // The window's own poll, two seconds on; the clock stands still, so the
        // six minutes are not what brings the fetch.
        QTRY_COMPARE_WITH_TIMEOUT(
            shown(chat), (QStringList{"< Старое непрочитанное", "< Пока сервер молчал"}), 10000);
        QVERIFY(!label->isVisible());
        QCOMPARE(chat->lastupdate, now);
    }

    // ---- one stuck call

    // A fetch waits on another session's lock; meanwhile the user searches the
    // directory. On one processor the search is not queued behind the fetch.
    void stuckFetchHoldsUpNoListLoad()
    {
        insertMessage(Boris, Anna, QStringLiteral("Непрочитанное"), QStringLiteral("1 MINUTE"));
        ServerHeld held(db().admin(), ServerHeld::Messages);
        TfrmChat *chat = openChat(Anna, Boris);
        QVERIFY(chat);
        const TaskHandle fetch = frmStart->tasks.last();
        QTest::qWait(300);
        QVERIFY(!fetch->isFinished());

        frmConnect->KindComma = QStringLiteral("1,");
        frmStart->editSearch->setFocus();
        type(frmStart->editSearch, QStringLiteral("Вера"));
        const auto found = [] {
            for (TMyItem *entry : frmStart->ScrollBar->TopEntries()) {
                if (entry->Visible() && entry->title == QStringLiteral("Вера Орлова"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(found(), 5000);
        QVERIFY(!fetch->isFinished());

        held.release();
        waitForTasks();
        QCOMPARE(shown(chat), QStringList{"< Непрочитанное"});
        frmStart->editSearch->clear();
    }

    // ---- deleting

    void failedDeletionShowsTheMessageAgain()
    {
        insertMessage(Anna, Boris, QStringLiteral("Останется"), QStringLiteral("1 MINUTE"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        const int recNo = anna->Bubbles().front()->Tag;
        stopServer();
        MessageBoxes boxes;
        rightClick(anna, recNo);
        QVERIFY(choose(anna->pmMessage, QStringLiteral("Удалить сообщение")));
        QVERIFY(shown(anna).isEmpty());
        waitForTasks();
        QCOMPARE(shown(anna), QStringList{"> Останется"});
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].startsWith(QStringLiteral("Ошибка. ")));
    }

    // ---- what the server refuses, to an ordinary user

    // A refused send is told in the server's words; the text stays in the
    // input, a file or picture stays where it was.
    void refusedSendIsTold_data()
    {
        QTest::addColumn<QString>("what");   // text, file or picture
        QTest::addColumn<QString>("change"); // on the server before the send
        QTest::addColumn<QString>("told");
        const QString textLimit =
            QStringLiteral("UPDATE settings SET value = '10' WHERE name = 'chat_text_max_chars'");
        const QString fileLimit =
            QStringLiteral("UPDATE settings SET value = '1024' WHERE name = 'chat_file_max_bytes'");
        const QString newPassword =
            QStringLiteral("UPDATE items SET pid = MD5('1новый') WHERE rec_no = 1");
        QTest::newRow("text over the limit")
            << "text" << textLimit << "Ошибка. Сообщение длиннее 10 знаков";
        QTest::newRow("file over the limit") << "file" << fileLimit << "Ошибка. Файл больше 1 КБ";
        QTest::newRow("picture over the limit")
            << "picture" << fileLimit << "Ошибка. Файл больше 1 КБ";
        QTest::newRow("text, password changed")
            << "text" << newPassword << "Ошибка. Неверный токен";
        QTest::newRow("file, password changed")
            << "file" << newPassword << "Ошибка. Неверный токен";
    }
    void refusedSendIsTold()
    {
        QFETCH(QString, what);
        QFETCH(QString, change);
        QFETCH(QString, told);
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QVERIFY(db().exec(change));
        MessageBoxes boxes;
        const QString text = QStringLiteral("Это сообщение длиннее десяти знаков");
        if (what == QLatin1String("text")) {
            type(anna->UserText, text);
            QTest::keyClick(anna->UserText, Qt::Key_Return);
        } else if (what == QLatin1String("file")) {
            QMimeData drop;
            drop.setUrls({QUrl::fromLocalFile(
                writeFile(QStringLiteral("смета.ods"), QByteArray(2000, 'x')))});
            dragAndDrop(anna->Messages, drop);
        } else {
            // Noise does not compress: well over 1 KB as PNG.
            QImage picture(64, 64, QImage::Format_RGB32);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    picture.setPixel(
                        x, y, qRgb((x * 7919 + y * 104729) % 251, x * y % 253, (x ^ y) * 37 % 255));
            QGuiApplication::clipboard()->setImage(picture);
            QTest::keyClick(anna->UserText, Qt::Key_V, Qt::ControlModifier);
        }
        waitForTasks();
        QTRY_COMPARE(boxes.texts, QStringList{told});
        QCOMPARE(anna->UserText->toPlainText(), what == QLatin1String("text") ? text : QString());
        QVERIFY(shown(anna).isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("0"));
    }

    // The password changed on the server while the window was open: a deletion
    // it refuses leaves the message on the screen, and a fetch it refuses says
    // that the conversation could not be loaded, not that it is empty.
    void refusedDeletionAndFetch()
    {
        insertMessage(Anna, Boris, QStringLiteral("Останется"), QStringLiteral("2 MINUTE"));
        insertMessage(Boris, Anna, QStringLiteral("Ответ"), QStringLiteral("1 MINUTE"));
        freezeClock();
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"> Останется", "< Ответ"}));
        QVERIFY(db().exec(QStringLiteral("UPDATE items SET pid = MD5('1новый') WHERE rec_no = 1")));

        MessageBoxes boxes;
        rightClick(anna, anna->Bubbles().front()->Tag);
        QVERIFY(choose(anna->pmMessage, QStringLiteral("Удалить сообщение")));
        waitForTasks();
        QTRY_COMPARE(boxes.texts, QStringList{"Ошибка. Неверный токен"});
        QCOMPARE(shown(anna), (QStringList{"> Останется", "< Ответ"}));
        QCOMPARE(scalar("SELECT COUNT(*) FROM messages"), QStringLiteral("2"));

        TfrmChat *vera = openChat(Anna, Vera);
        insertMessage(Vera, Anna, QStringLiteral("Не дойдёт"), QStringLiteral("0 SECOND"));
        waitForTasks();
        QLabel *label = notLoaded(vera);
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Не удалось загрузить сообщения: Неверный токен"));
        QVERIFY(shown(vera).isEmpty());
    }
};

QTEST_MAIN(tst_ChatFailures)
#include "tst_chatfailures.moc"
