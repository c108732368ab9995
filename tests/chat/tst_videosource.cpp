// The chat's video-source window against a real server: opened from the chat's
// menu, its controls, and the screenshot that cannot be made yet.

#include "chat/TfrmChat.h"
#include "chat/TfrmVideoSource.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/MessageBoxes.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

// The seed empties messages, files and items, then adds two chat users. Record 1's pid is
// MD5('1pw'), which openChat's GetPID(1, "pw") must match for Anna's login. The screenshot case
// relies on files and messages starting empty when it counts them.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items;
INSERT INTO items (rec_no, kind, title, ischat, pid) VALUES
  (1, 1, 'Анна Смирнова', 1, MD5('1pw')),
  (2, 1, 'Борис Петров', 1, MD5('2pw'));
)SQL";

} // namespace

class tst_VideoSource : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    // A list entry built by hand: Tag 2 is Boris's rec_no in the seed.
    TMyItem m_boris;

    // Counts every top-level video-source window, hidden ones included, so a window that was
    // closed but not yet deleted still counts.
    static QList<TfrmVideoSource *> videoWindows()
    {
        QList<TfrmVideoSource *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *v = qobject_cast<TfrmVideoSource *>(w))
                found << v;
        }
        return found;
    }

    // Anna's chat with Boris, opened as the main window opens it.
    static TfrmChat *openChat(TMyItem *partner)
    {
        // Sets the main window's login state directly as record 1 and selects the partner, then
        // runs the chat action; the first visible chat window is returned, or null.
        frmStart->auth_id = 1;
        frmStart->auth_pid = TfrmConnect::GetPID(1, QStringLiteral("pw"));
        frmStart->selected = partner;
        frmStart->RunAction(frmStart->actChat);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *chat = qobject_cast<TfrmChat *>(w); chat && chat->isVisible())
                return chat;
        }
        return nullptr;
    }

    // Chooses "Добавить видеозапись" in the chat's menu, as the user does.
    static void chooseAddVideo(TfrmChat *chat)
    {
        // The menu must be exposed before the click, and the item clicked at the centre of its
        // geometry, so that the menu's own click handling runs the command.
        chat->AreaContextMenu(QPoint(5, 5), chat->mapToGlobal(QPoint(40, 80)));
        QVERIFY(QTest::qWaitForWindowExposed(chat->pmMore));
        QVERIFY(chat->MenuItem6->isEnabled());
        QTest::mouseClick(chat->pmMore, Qt::LeftButton, {},
                          chat->pmMore->actionGeometry(chat->MenuItem6).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // Points the connection settings at the test server before any chat is opened.
        frmConnect->SetTemplate(m_db->client());
        m_boris.Tag = 2;
        m_boris.ischat = 1;
        m_boris.title = QStringLiteral("Борис Петров");
    }

    void cleanupTestCase()
    {
        TestWindows::destroy();
        m_db.reset();
    }

    void openedFromTheChatMenu()
    {
        TfrmChat *chat = openChat(&m_boris);
        QVERIFY(chat);
        // Lets the chat's start-up tasks finish before its menu is used.
        TestWindows::waitForTasks();
        chooseAddVideo(chat);
        QTRY_COMPARE(videoWindows().size(), 1);
        TfrmVideoSource *video = videoWindows().constFirst();
        // Both the window's QObject parent and its chatform field must be the chat.
        QCOMPARE(video->parent(), chat);
        QCOMPARE(video->chatform.data(), chat);
        QCOMPARE(video->windowTitle(), QStringLiteral("Источник видео [в разработке]"));
        QCOMPARE(video->size(), QSize(719, 454));
        QCOMPARE(video->Sources->count(), 1);
        QCOMPARE(video->Sources->currentText(), QStringLiteral("Рабочий стол"));
        QCOMPARE(video->btnMakeScreenShot->text(), QStringLiteral("Сделать скриншот"));
        QVERIFY(video->btnMakeScreenShot->isEnabled());
        QCOMPARE(video->btnMakeVideoRecord->text(), QStringLiteral("Сделать видеозапись"));
        QVERIFY(!video->btnMakeVideoRecord->isEnabled());
        QCOMPARE(video->btnScanCode->text(), QStringLiteral("Сканкод"));
        QVERIFY(video->btnScanCode->isEnabled());

        // Every choice of the item opens another window.
        chooseAddVideo(chat);
        QTRY_COMPARE(videoWindows().size(), 2);

        // Closing hides; the chat window takes them along when it goes.
        for (TfrmVideoSource *v : videoWindows())
            v->close();
        // Closing only hides: both windows still exist.
        QCOMPARE(videoWindows().size(), 2);
        QVERIFY(!video->isVisible());
        chat->close();
        TestWindows::waitForTasks();
        // Delivers the pending deferred deletions, so windows deleted along with the chat are gone
        // before the list is polled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(videoWindows().isEmpty());
    }

    void screenshotSendsNothingAndSaysWhy()
    {
        TfrmChat *chat = openChat(&m_boris);
        QVERIFY(chat);
        TestWindows::waitForTasks();
        // OpenFor opens the window for the chat directly, without going through the menu.
        TfrmVideoSource *video = TfrmVideoSource::OpenFor(chat);
        QVERIFY(QTest::qWaitForWindowExposed(video));
        MessageBoxes boxes;
        QTest::mouseClick(video->btnMakeScreenShot, Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.constFirst().startsWith(QStringLiteral("Ошибка. ")),
                 qPrintable(boxes.texts.constFirst()));
        // The message must carry text after the "Ошибка. " prefix, not just the prefix.
        QVERIFY(boxes.texts.constFirst().size() > QStringLiteral("Ошибка. ").size());
        TestWindows::waitForTasks();
        // After the tasks finish, neither a file row nor a message row was written.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM files")), QStringLiteral("0"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM messages")),
                 QStringLiteral("0"));

        // Without its chat window the command does nothing at all.
        video->chatform = nullptr;
        QTest::mouseClick(video->btnMakeScreenShot, Qt::LeftButton);
        // The box count stays at one: the second click showed no message.
        QCOMPARE(boxes.texts.size(), 1);
        chat->close();
        TestWindows::waitForTasks();
    }
};

// Creates a full application, which the chat and video-source windows need.
QTEST_MAIN(tst_VideoSource)
#include "tst_videosource.moc"
