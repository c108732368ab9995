/*
 * Tests how the start window's list answers the pointer: quick clicks, the e-mail corner, right
 * presses that open menus, Ctrl-drags, and drops that ask before a move. Each test builds fresh
 * windows over a test database whose fixture replaces the move procedure with one that records its
 * arguments in fx_calls. Each test then fills the list with a few entries. Mouse events either go
 * straight to the list's viewport or enter through the window handle, so that Qt routes them as it
 * would for the platform, with an open popup first. Drags never run: ExecDrag only collects each
 * QDrag, and cleanup deletes them. Results are read back from the selection, the count of actChat
 * triggers, the captured mailto links, the log and fx_calls.
 */
#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The move as a stand-in that notes each call; a move of item 66 fails. The
// list loads that follow a move find nothing.
const char *kFixture = R"SQL(
CREATE TABLE fx_calls (ord INT AUTO_INCREMENT PRIMARY KEY, what TEXT);
DELIMITER //
CREATE PROCEDURE list_moveitem(IN p_src INT, IN p_dst INT)
BEGIN
  IF p_src = 66 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'move refused'; END IF;
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', p_src, p_dst));
END//
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
BEGIN
  SELECT 0 AS parent, 0 AS rec_no FROM DUAL WHERE FALSE;
END//
DELIMITER ;
)SQL";

// The list under test is the start window's ScrollBar member. Every helper below finds positions
// and sends events through it, so a window must already exist.
TMyList *list()
{
    return frmStart->ScrollBar;
}

// Looks an entry up by the key "item" plus a number. As the tests use it, entry(66) is the entry
// that fill() added with record 66.
TMyItem *entry(int rec_no)
{
    return list()->Entry(QStringLiteral("item") + QString::number(rec_no));
}

// A point of an entry in the list viewport; (x, y) from the entry's top left,
// negative x from its right edge.
QPoint at(TMyItem *e, int x = 60, int y = 20)
{
    // The rectangle is shrunk by one pixel on every side, so offsets land inside the entry.
    // Example: EntryRect (0,0)-(199,39) becomes (1,1)-(198,38), and at(e, -5, 5) gives (198+1-5,
    // 1+5) = (194, 6).
    const QRect r = list()->EntryRect(e).adjusted(1, 1, -1, -1);
    return QPoint(x >= 0 ? r.left() + x : r.right() + 1 + x, r.top() + y);
}

QPoint background()
{
    // A point 5 px above the viewport's bottom. The tests treat it as empty background, which
    // holds while the list has only fill()'s few entries.
    return QPoint(40, list()->viewport()->height() - 5);
}

// Sends the event directly to the viewport. Qt's routing is skipped, so a visible popup menu does
// not intercept it; the window* helpers below are used where that routing matters.
void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *viewport = list()->viewport();
    QMouseEvent e(type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &e);
}

void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // During a press the held buttons are the pressed one.
    send(QEvent::MouseButtonPress, pos, button, button, modifiers);
}

void moveTo(QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move has no button of its own, only the set still held. The default left button makes it a
    // drag move.
    send(QEvent::MouseMove, pos, Qt::NoButton, buttons, modifiers);
}

void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // After a release nothing is held.
    send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
}

// The pointer as the platform reports it to the window: Qt routes the events,
// to an open popup menu first.
QPoint inWindow(QPoint viewportPos)
{
    // QTest's QWindow overloads take window-local positions, so viewport points are mapped to
    // frmStart first.
    return list()->viewport()->mapTo(frmStart, viewportPos);
}

void windowPress(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Goes through the window handle, so Qt's own dispatch decides the receiver, as with a real
    // press: an open popup first, then the widget under the pointer.
    QTest::mousePress(frmStart->windowHandle(), button, modifiers, inWindow(pos));
}

void windowRelease(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseRelease(frmStart->windowHandle(), button, modifiers, inWindow(pos));
}

void windowMove(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseEvent(QTest::MouseMove, frmStart->windowHandle(), Qt::NoButton, modifiers,
                      inWindow(pos));
}

// Closes an open popup menu the way a user does, with Escape.
bool escape(QMenu *menu)
{
    // Returns false if the menu never shows within qWaitFor's default timeout, so the caller's
    // QVERIFY fails instead of sending Escape to a hidden menu.
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    QTest::keyClick(menu, Qt::Key_Escape);
    return QTest::qWaitFor([menu] { return !menu->isVisible(); });
}

// What the platform's drag loop does with the release that ends it: takes it
// before any window sees it.
class DragLoopRelease : public QObject {
protected:
    // Installed on the whole application, so it sees the release before any widget does. It
    // swallows only the first release and then removes and deletes itself; every other event
    // passes through, because the filter returns false.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        qApp->removeEventFilter(this);
        deleteLater();
        return true;
    }
};

// Drag events as the platform's drag loop delivers them to the list: an enter
// first (the widget that takes it receives the moves and the drop), then a move
// or the drop. Each answers whether this point takes a move.
bool enter(const QMimeData *data, QPoint pos)
{
    // Offers MoveAction with Ctrl held, as in a Ctrl-drag. It counts as a yes only if the list
    // accepts the event and leaves the action at MoveAction.
    QDragEnterEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list()->viewport(), &e);
    return e.isAccepted() && e.dropAction() == Qt::MoveAction;
}

bool dragOver(const QMimeData *data, QPoint pos)
{
    // Sends an enter first so that each call stands alone: the list only gets moves after it has
    // taken an enter.
    enter(data, pos);
    QDragMoveEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list()->viewport(), &e);
    return e.isAccepted() && e.dropAction() == Qt::MoveAction;
}

bool drop(const QMimeData *data, QPoint pos)
{
    // Like dragOver, it starts with an enter. Only acceptance is returned, because a drop has no
    // action to keep.
    enter(data, pos);
    QDropEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list()->viewport(), &e);
    return e.isAccepted();
}

// What a drag of `source` carries; `from` is the list it is dragged from.
std::unique_ptr<TMyItemMimeData> dragOf(TMyItem *source, const TMyList *from = list())
{
    // The default argument is evaluated at each call, so it follows the list of the windows
    // current at that moment. The returned data is put into a unique_ptr, so the test frees it.
    return std::unique_ptr<TMyItemMimeData>(from->DragData(source));
}

} // namespace

// Each test gets new windows from init() and a cleared fx_calls table. The database and the mailto
// handler are set up once for the whole run.
class tst_Pointer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    // Links that QDesktopServices handed to the mailto() slot instead of to a mail program.
    QStringList m_mail;
    // Drags passed to ExecDrag. They are never executed, and cleanup() deletes them.
    QList<QDrag *> m_drags;

    QStringList calls() const
    {
        // Reads through the admin connection. Ordering by the auto-increment column gives the
        // calls in the order they were made, each as "src|dst".
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT what FROM fx_calls ORDER BY ord"));
        query.open();
        QStringList result;
        for (query.first(); !query.eof(); query.next())
            result << query.field(0).asString();
        return result;
    }

    // Log lines (without their time) that contain `text`.
    static QStringList logged(const QString &text)
    {
        // Keeps the text after the first ": ", which separates the time from the message. For a
        // line like "10:15:02: Перемещение…" the first ": " comes after "02", so the result is
        // "Перемещение…".
        QStringList lines;
        for (const QString &line : frmStart->log_full())
            if (line.contains(text))
                lines << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return lines;
    }

    static bool tasksDone() { return !frmStart->HasRunningTasks(); }

    // Анна (1, kind 2, chat, e-mail) holds Антон (2, kind 2); Борис (3, kind 2);
    // Группа (4, kind 0); Сбой (66, kind 2) whose move the server refuses.
    static void fill()
    {
        // A branch header comes first; its pointer is not needed, and Q_UNUSED keeps the compiler
        // from warning.
        TMyItem *header = frmStart->AddBranchHeader(1, QStringLiteral("Отдел"));
        Q_UNUSED(header);
        // With a null container the entry goes to the top level; otherwise it is nested in the
        // given entry.
        auto add = [](int rec_no, const QString &title, int kind, TMyItem *container = nullptr) {
            TMyItem *e = frmStart->AddListItem(rec_no, container);
            e->title = title;
            e->kind = kind;
            return e;
        };
        TMyItem *anna = add(1, QStringLiteral("Анна"), 2);
        // Entry 1 is the only one with a chat flag and an address, so clicks on it can reach
        // either the chat action or the e-mail corner.
        anna->ischat = 1;
        anna->email = QStringLiteral("anna@example.com");
        add(2, QStringLiteral("Антон"), 2, anna);
        add(3, QStringLiteral("Борис"), 2);
        add(4, QStringLiteral("Группа"), 0);
        add(66, QStringLiteral("Сбой"), 2);
        // Lays the entries out so that EntryRect and EntryAt give real positions for the helpers.
        list()->Realign();
    }

public Q_SLOTS:
    // Registered as the handler for the mailto scheme, so QDesktopServices::openUrl calls this
    // slot. The link is kept fully encoded, so tests compare forms such as %20.
    void mailto(const QUrl &url) { m_mail << url.toString(QUrl::FullyEncoded); }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Empty);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->loadFixture(QString::fromUtf8(kFixture)));
        // The handler is found by the slot's name, so mailto must stay a slot with that name.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mailto");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // Replacing ExecDrag keeps a blocking platform drag loop from starting. The drag is only
        // recorded.
        frmStart->ExecDrag = [this](QDrag *drag) { m_drags << drag; };
        // The chat window is another piece: here it is enough that the action ran.
        QObject::disconnect(frmStart->actChat, &QAction::triggered, frmStart, nullptr);
        frmStart->resize(600, 500);
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        // The start-up chain and the message poll are stopped, so no timer-driven load runs during
        // a test.
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
        frmConnect->SetTemplate(m_db->client());
        // A logged-in user with an id and an auth_pid, which the chat and move paths expect.
        frmStart->auth_id = 7;
        frmStart->auth_pid = QStringLiteral("tok");
        // Calls from earlier tests are cleared, so each test counts only its own.
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_calls")));
        m_mail.clear();
        fill();
    }

    void cleanup()
    {
        if (!TestWindows::waitForTasks())
            return;
        // Deleted here because ExecDrag never ran or freed them.
        qDeleteAll(m_drags);
        m_drags.clear();
        TestWindows::destroy();
    }

    void quickClick_data()
    {
        QTest::addColumn<int>("ischat");
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<QPoint>("point"); // from the top left; negative x from the right
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("mail");
        QTest::addColumn<int>("ischatBefore"); // of the entry selected before the click
        QTest::newRow("quick click opens the chat")
            << 1 << 0 << QPoint(60, 20) << true << false << 0;
        // The threshold between a click and a select lies somewhere between 0 and 100 ms of
        // holding.
        QTest::newRow("held 100 ms only selects")
            << 1 << 100 << QPoint(60, 20) << false << false << 0;
        QTest::newRow("e-mail corner, 5 px in") << 1 << 0 << QPoint(-5, 5) << false << true << 0;
        // These four rows bound the corner. Offsets up to 20 px in from the right edge and 20 px
        // down from the top still open the mail. 21 px in either direction opens the chat instead.
        QTest::newRow("e-mail corner, its far edge")
            << 1 << 0 << QPoint(-(7 + 13), 7 + 13) << false << true << 0;
        QTest::newRow("just left of the corner")
            << 1 << 0 << QPoint(-(7 + 14), 7) << true << false << 0;
        QTest::newRow("just below the corner")
            << 1 << 0 << QPoint(-7, 7 + 14) << true << false << 0;
        // With ischat 0 a quick click neither opens the chat nor the mail.
        QTest::newRow("entry without chat") << 0 << 0 << QPoint(60, 20) << false << false << 0;
        // The chat command was on for the entry selected before: the click
        // brings it up to date before it runs.
        QTest::newRow("ischat 2 runs the action, which is off for it")
            << 2 << 0 << QPoint(60, 20) << false << false << 1;
    }
    void quickClick()
    {
        QFETCH(int, ischat);
        QFETCH(int, heldMs);
        QFETCH(QPoint, point);
        QFETCH(bool, chat);
        QFETCH(bool, mail);
        QFETCH(int, ischatBefore);
        QSignalSpy chats(frmStart->actChat, &QAction::triggered);
        // Entry 3 is selected first, and UpdateActions sets actChat from it, which the next check
        // confirms. This lets the last row show the click refreshing the action for Анна before
        // running it.
        TMyItem *anna = entry(1);
        anna->ischat = ischat;
        entry(3)->ischat = ischatBefore;
        frmStart->selected = entry(3);
        frmStart->UpdateActions();
        QCOMPARE(frmStart->actChat->isEnabled(), ischatBefore == 1);
        const QPoint p = at(anna, point.x(), point.y());
        // Checks that the offset still hits Анна, so corner rows do not slip onto a neighbour or
        // the gap.
        QCOMPARE(list()->EntryAt(p), anna);
        press(p);
        QCOMPARE(frmStart->selected, entry(3)); // the press alone selects nothing
        // Moves the recorded press time back instead of waiting. The release measures the hold
        // from myDownTime, so a heldMs of 100 counts as 100 ms held.
        frmStart->myDownTime = frmStart->myDownTime.addMSecs(-heldMs);
        release(p);
        QCOMPARE(frmStart->selected, anna);
        // The release remembers what was selected before it.
        QCOMPARE(frmStart->selectedprev, entry(3));
        QCOMPARE(chats.count(), chat ? 1 : 0);
        QCOMPARE(m_mail, mail ? QStringList{"mailto:anna@example.com"} : QStringList{});
        // After the release the press point is left at (-100000, -100000), as checked here.
        QCOMPARE(frmStart->myDownPoint, QPointF(-100000, -100000));
    }

    // The address comes from the directory: what it could add to the link never
    // reaches the mail program.
    void emailCornerHandsOverTheAddressAlone_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("link"); // empty: nothing opened
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "boss@corp.ru"
                               << "mailto:boss@corp.ru"
                               << "";
        QTest::newRow("spaces around") << "  boss@corp.ru "
                                       << "mailto:boss@corp.ru"
                                       << "";
        // QUrl encodes the space as %20 and leaves the plus sign as it is.
        QTest::newRow("plus and a space, encoded") << "ivan petrov+work@corp.ru"
                                                   << "mailto:ivan%20petrov+work@corp.ru"
                                                   << "";
        // An address with "?", "&" or "#" opens nothing, and the log names it in full.
        QTest::newRow("hidden copy and a body")
            << "boss@corp.ru?bcc=spy@evil.example&body=x"
            << ""
            << "Почта не открыта, в адресе есть «?», «&» или «#»: "
               "boss@corp.ru?bcc=spy@evil.example&body=x";
        QTest::newRow("a second field") << "boss@corp.ru&attach=/etc/passwd"
                                        << ""
                                        << "Почта не открыта, в адресе есть «?», «&» или «#»: "
                                           "boss@corp.ru&attach=/etc/passwd";
        QTest::newRow("fragment") << "boss@corp.ru#x"
                                  << ""
                                  << "Почта не открыта, в адресе есть «?», «&» или «#»: "
                                     "boss@corp.ru#x";
        // The log shows the line break as a space.
        QTest::newRow("line break") << "boss@corp.ru\nBcc: spy@evil.example"
                                    << ""
                                    << "Почта не открыта, в адресе есть перевод строки или "
                                       "управляющий знак: boss@corp.ru Bcc: spy@evil.example";
        QTest::newRow("no @") << "boss.corp.ru"
                              << ""
                              << "Почта не открыта, в адресе нет «@»: boss.corp.ru";
    }
    // Each row clicks 5 px into the corner of entry 1. this->logged is needed because the local
    // QString fetched above hides the static function.
    void emailCornerHandsOverTheAddressAlone()
    {
        QFETCH(QString, email);
        QFETCH(QString, link);
        QFETCH(QString, logged);
        entry(1)->email = email;
        const QPoint p = at(entry(1), -5, 5);
        press(p);
        release(p);
        QCOMPARE(m_mail, link.isEmpty() ? QStringList{} : QStringList{link});
        QCOMPARE(this->logged(QStringLiteral("Почта")),
                 logged.isEmpty() ? QStringList{} : QStringList{logged});
    }

    // No program takes the link: the log says which address was not handed over.
    void emailWithoutADesktopHandlerIsLogged()
    {
        // With no handler slot and a PATH that points to an empty temporary directory, openUrl has
        // no program to hand the link to.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toLocal8Bit());
        const QPoint p = at(entry(1), -5, 5);
        press(p);
        release(p);
        // Restored before QCOMPARE, which returns on failure; otherwise a failure here would leave
        // PATH empty for later tests.
        qputenv("PATH", path);
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mailto");
        QCOMPARE(logged(QStringLiteral("программе")),
                 QStringList{"Не удалось передать адрес программе: mailto:anna@example.com"});
    }

    void rightPressSelectsBeforeTheMenuOpens()
    {
        frmStart->selected = entry(3);
        // As administrator the delete item in the entry menu is enabled, which is checked once the
        // menu shows.
        frmStart->auth_isadmin = true;
        QSignalSpy chats(frmStart->actChat, &QAction::triggered);
        windowPress(at(entry(1)), Qt::RightButton);
        QCOMPARE(frmStart->selected, entry(1));
        QTRY_VERIFY(frmStart->pmListItem->isVisible());
        QVERIFY(frmStart->miListDelete->isEnabled());
        // Its release goes to the open menu and is no click.
        windowRelease(at(entry(1)), Qt::RightButton);
        // The menu stays open after the release of the press that opened it.
        QVERIFY(frmStart->pmListItem->isVisible());
        QVERIFY(escape(frmStart->pmListItem));
        QCOMPARE(chats.count(), 0);
        QCOMPARE(frmStart->selected, entry(1));
    }

    // The release of a press that opened a menu, or that started a drag, never
    // reaches the list: the next click is a click of its own, where it is made.
    void clickAfterAMenuOrADrag_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("entry menu") << QStringLiteral("entry menu");
        QTest::newRow("background menu") << QStringLiteral("background menu");
        QTest::newRow("drag of an entry") << QStringLiteral("drag");
    }
    void clickAfterAMenuOrADrag()
    {
        QFETCH(QString, before);
        QSignalSpy chats(frmStart->actChat, &QAction::triggered);
        // A right press and release on an entry; its menu opens and is closed with Escape.
        if (before == QStringLiteral("entry menu")) {
            windowPress(at(entry(1)), Qt::RightButton);
            windowRelease(at(entry(1)), Qt::RightButton);
            QVERIFY(escape(frmStart->pmListItem));
        } else if (before == QStringLiteral("background menu")) {
            windowPress(background(), Qt::RightButton);
            windowRelease(background(), Qt::RightButton);
            QVERIFY(escape(frmStart->pmList));
        } else {
            // The drag also installs a filter that swallows the release that follows, as the
            // platform's drag loop does.
            frmStart->ExecDrag = [this](QDrag *drag) {
                m_drags << drag;
                qApp->installEventFilter(new DragLoopRelease);
            };
            const QPoint p = at(entry(1));
            // Ctrl held and a 30 px move pass the 15 px threshold, so exactly one drag starts.
            windowPress(p, Qt::LeftButton, Qt::ControlModifier);
            windowMove(p + QPoint(0, 30), Qt::ControlModifier);
            QCOMPARE(m_drags.size(), 1);
            windowRelease(p + QPoint(0, 30), Qt::LeftButton, Qt::ControlModifier);
        }
        // Анна (chat) was under the press before; Борис is clicked now.
        windowPress(at(entry(3)));
        windowRelease(at(entry(3)));
        // Борис ends up selected and no chat opens: the new click is not paired with the earlier
        // press on Анна.
        QCOMPARE(frmStart->selected, entry(3));
        QCOMPARE(chats.count(), 0);
    }

    void backgroundPressClearsTheSelection()
    {
        // The side menu is opened too, to show that a press on the background also hides it.
        frmStart->selected = entry(3);
        frmStart->RunAction(frmStart->actShowMenu);
        press(background());
        release(background());
        // The selection is cleared, and the entry that was selected before is kept as
        // selectedprev.
        QVERIFY(!frmStart->selected);
        QCOMPARE(frmStart->selectedprev, entry(3));
        QVERIFY(!frmStart->actShowMenu->isChecked());
    }

    void dragStartsPast15pxWithCtrl()
    {
        TMyItem *anna = entry(1);
        const QPoint p = at(anna, 100, 10);
        // Without Ctrl nothing is dragged.
        press(p);
        moveTo(p + QPoint(0, 40));
        release(p + QPoint(0, 40));
        QVERIFY(m_drags.isEmpty());

        press(p, Qt::LeftButton, Qt::ControlModifier);
        // (9, 12) is sqrt(81 + 144) = 15 px away, which is not enough; (9, 13) is about 15.8 px
        // and starts the drag, so the distance must be strictly above 15.
        moveTo(p + QPoint(9, 12), Qt::LeftButton, Qt::ControlModifier); // exactly 15 px
        QVERIFY(m_drags.isEmpty());
        moveTo(p + QPoint(9, 13), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(m_drags.size(), 1);
        QDrag *drag = m_drags.first();
        QCOMPARE(drag->source(), list());
        QCOMPARE(frmStart->DragSource(drag->mimeData()), anna);
        // The drag carries the record number as text, "1" for Анна.
        QCOMPARE(drag->mimeData()->data(TMyItemMimeData::Format), QByteArray("1"));
        // The picture is the entry as drawn, nested entry included.
        QCOMPARE(drag->pixmap().deviceIndependentSize().toSize(),
                 anna->BoundsRect().size().toSize());
        // (selected by the release before: light blue)
        QCOMPARE(drag->pixmap().toImage().pixelColor(10, 36), QColor(0xAD, 0xD8, 0xE6));
        release(p + QPoint(9, 13), Qt::LeftButton, Qt::ControlModifier);

        // An entry of kind 0 can be dragged too.
        const QPoint g = at(entry(4));
        // A press on the middle of entry 4 and a 20 px move start a second drag.
        press(g, Qt::LeftButton, Qt::ControlModifier);
        moveTo(g + QPoint(0, 20), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(m_drags.size(), 2);
        QCOMPARE(frmStart->DragSource(m_drags.last()->mimeData()), entry(4));
    }

    void listScrollsUnlessCtrlIsHeld()
    {
        // Forty more entries make the list scroll; the check below needs more than 300 px of
        // range.
        for (int i = 100; i < 140; ++i)
            frmStart->AddListItem(i)->kind = 2;
        list()->Realign();
        QScrollBar *bar = list()->verticalScrollBar();
        QVERIFY(bar->maximum() > 300);
        // Twelve moves of 25 px, 10 ms apart, sweep 300 px upward.
        const auto swipe = [](Qt::KeyboardModifiers modifiers) {
            QPoint p(100, 400);
            press(p, Qt::LeftButton, modifiers);
            for (int i = 0; i < 12; ++i) {
                QTest::qWait(10);
                p.ry() -= 25;
                moveTo(p, Qt::LeftButton, modifiers);
            }
            release(p, Qt::LeftButton, modifiers);
        };
        // With Ctrl held the list does not scroll.
        swipe(Qt::ControlModifier);
        QTest::qWait(100);
        QCOMPARE(bar->value(), 0);
        swipe(Qt::NoModifier);
        // Without Ctrl the list scrolls asynchronously, so the test waits for the value to pass
        // 150. StopScroller then halts it before cleanup.
        QTRY_VERIFY(bar->value() > 150);
        list()->StopScroller();
    }

    void dragOverAnswers_data()
    {
        // A source of -1 is a drag with this program's format but not made by DragData.
        QTest::addColumn<int>("source"); // record number; -1 a drag from elsewhere
        QTest::addColumn<int>("target"); // record number; 0 the background
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("accepted");
        // A user may drop onto another entry. No entry can go onto itself or onto one nested in
        // it, kind 0 is never accepted, foreign data is refused, and only an administrator may
        // drop on the background.
        QTest::newRow("onto another entry") << 1 << 3 << false << true;
        QTest::newRow("onto itself") << 1 << 1 << false << false;
        QTest::newRow("onto an entry nested in it") << 1 << 2 << false << false;
        QTest::newRow("nested entry onto its container") << 2 << 1 << false << true;
        QTest::newRow("kind 0 onto an entry") << 4 << 3 << true << false;
        QTest::newRow("a drag from elsewhere") << -1 << 3 << true << false;
        QTest::newRow("background, administrator") << 1 << 0 << true << true;
        QTest::newRow("background, user") << 1 << 0 << false << false;
        QTest::newRow("kind 0 onto the background") << 4 << 0 << true << false;
    }
    void dragOverAnswers()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(bool, admin);
        QFETCH(bool, accepted);
        frmStart->auth_isadmin = admin;
        std::unique_ptr<QMimeData> data;
        if (source >= 0) {
            data = dragOf(entry(source));
        } else {
            // The same format and number, but not a drag of this program.
            data = std::make_unique<QMimeData>();
            data->setData(TMyItemMimeData::Format, "1");
        }
        // 10 px into the target entry, or the empty background when target is 0.
        const QPoint p = target > 0 ? at(entry(target), 10, 10) : background();
        QCOMPARE(enter(data.get(), p), accepted);
        QCOMPARE(dragOver(data.get(), p), accepted);
        // A drop where the drag is refused asks nothing.
        if (!accepted) {
            QCOMPARE(drop(data.get(), p), false);
            // No move dialog is created for a refused drop.
            QVERIFY(!frmStart->MoveDialog);
        }
    }

    void moveIsConfirmedThenSent()
    {
        frmStart->auth_isadmin = true;
        auto anna = dragOf(entry(1));
        // Dropping Анна onto Борис opens the confirmation, shown as plain text, and keeps both
        // record numbers.
        QVERIFY(drop(anna.get(), at(entry(3), 10, 10)));
        QVERIFY(frmStart->MoveDialog);
        QCOMPARE(frmStart->MoveDialog->text(), QStringLiteral("Переместить \"Анна\" в \"Борис\"?"));
        QCOMPARE(frmStart->MoveDialog->textFormat(), Qt::PlainText);
        QCOMPARE(frmStart->item_source_id, 1);
        QCOMPARE(frmStart->item_destination_id, 3);
        // Cancel closes the dialog. After 200 ms no task is running and the procedure was never
        // called.
        frmStart->MoveDialog->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!frmStart->MoveDialog);
        QTest::qWait(200);
        QVERIFY(tasksDone());
        QCOMPARE(calls(), QStringList{});

        QVERIFY(drop(anna.get(), at(entry(3), 10, 10)));
        frmStart->MoveDialog->button(QMessageBox::Ok)->click();
        // The move runs as a background task, so the test waits up to 10 s for its log line.
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Перемещение")),
                                  QStringList{"Перемещение записей (src=1 set parent=3)"}, 10000);
        QCOMPARE(calls(), QStringList{"1|3"});
        // The list reloads soon after.
        QVERIFY(frmStart->TimerStart->isActive());

        // To the top level.
        QVERIFY(drop(anna.get(), background()));
        QCOMPARE(frmStart->MoveDialog->text(), QStringLiteral("Переместить \"Анна\" наверх?"));
        frmStart->MoveDialog->button(QMessageBox::Ok)->click();
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("Перемещение")).size(), 2, 10000);
        QCOMPARE(logged(QStringLiteral("Перемещение")).last(),
                 QStringLiteral("Перемещение записей (src=1 set parent=0)"));
        QCOMPARE(calls(), (QStringList{"1|3", "1|0"}));
    }

    void failedMoveIsShownLoggedAndReloads()
    {
        // The fixture refuses record 66 with an error raised before its insert, so no call is
        // recorded. The drop is made as a plain user, which is allowed onto an entry.
        auto broken = dragOf(entry(66));
        QVERIFY(drop(broken.get(), at(entry(3), 10, 10)));
        QString message;
        // Captures the text of the next message box instead of showing it.
        TestWindows::answerNextMessage(&message);
        frmStart->MoveDialog->button(QMessageBox::Ok)->click();
        // The message is "Ошибка. " followed by the server's text.
        QTRY_COMPARE_WITH_TIMEOUT(message, QStringLiteral("Ошибка. move refused"), 10000);
        QCOMPARE(logged(QStringLiteral("Перемещение")).size(), 1);
        // The server's message comes first, then the move line as after a success.
        const QStringList log = frmStart->log_full();
        // The server's message is the second-last log line, and the move line is last.
        QVERIFY(log.at(log.size() - 2).contains(QStringLiteral("move refused")));
        QVERIFY(log.last().endsWith(QStringLiteral("Перемещение записей (src=66 set parent=3)")));
        // The list reload is still scheduled after the failure.
        QVERIFY(frmStart->TimerStart->isActive());
        QCOMPARE(calls(), QStringList{});
    }
};

// Creates the application and runs each private slot as a test, with init() and cleanup() around
// every one.
QTEST_MAIN(tst_Pointer)
#include "tst_pointer.moc"
