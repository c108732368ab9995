/*
 * Builds and drives the shared setting of the chat tests. setUp creates a test database, the main
 * windows and three directory items once. reset reseeds the tables before each test, closeWindows
 * tears down the chat windows and empties the chat folder after each test, and tearDown frees
 * everything. In between, the helpers act either as a user would (opening a chat, typing,
 * dragging, finding a bubble) or on the server directly (inserting messages, posting files). The
 * windows' clock is shared through TfrmChat::Clock, which freezeClock points at the fixture's now
 * and reset and closeWindows clear again; which database the windows reach depends only on the
 * template in frmConnect.
 */
#include "chat/ChatFixture.h"

#include "chat/TfrmChat.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

namespace {

// Runs before every test. It empties messages, files and items, then inserts the three chat users
// with rec_no equal to the Anna, Boris and Vera enum values. The file limit of 10485759 bytes is
// the size sendingFilesWithinTheLimit expects to pass, with one byte more expected to be refused.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items;
INSERT INTO items (rec_no, kind, title, info1, info2, ischat, pid) VALUES
  (1, 1, 'Анна Смирнова', 'Бухгалтер', '101', 1, MD5('1pw')),
  (2, 1, 'Борис Петров', 'Программист', '102', 1, MD5('2pw')),
  (3, 1, 'Вера Орлова', 'Инженер', '103', 1, MD5('3pw'));
UPDATE settings SET value = '20000' WHERE name = 'chat_text_max_chars';
UPDATE settings SET value = '10485759' WHERE name = 'chat_file_max_bytes';
)SQL";

} // namespace

void ChatFixture::setUp()
{
    // The database must be ready before the forms are used, because the connect form's template is
    // taken from its client settings a few lines below.
    m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_windows = std::make_unique<TestWindows>();
    // frmConnect is used right after this call, so the forms have to exist by then.
    TestWindows::create();
    frmConnect->SetTemplate(m_db->client());
    // Directory entries for the three users, owned by m_items and deleted in tearDown; openChat
    // hands one to frmStart->selected as the partner.
    for (int id : {Anna, Boris, Vera}) {
        auto *item = new TMyItem;
        item->Tag = id;
        item->ischat = 1;
        m_items[id] = item;
    }
    m_items[Anna]->title = QStringLiteral("Анна Смирнова");
    m_items[Boris]->title = QStringLiteral("Борис Петров");
    m_items[Boris]->info1 = QStringLiteral("Программист");
    // Markup on purpose: oneWindowPerPartner checks that the label shows it as plain text.
    m_items[Boris]->info2 = QStringLiteral("<b>102</b>");
    m_items[Vera]->title = QStringLiteral("Вера Орлова");
    // Every file URL the program hands to the desktop goes to the open slot, which only appends it
    // to opened, so tests can check what would have been opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

void ChatFixture::reset()
{
    // The seed, clock, opened list and template are all restored, so a frozen clock or a
    // stopServer call in one test does not leak into the next.
    QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
    now = QDateTime::currentDateTime();
    TfrmChat::Clock = nullptr;
    opened.clear();
    frmConnect->SetTemplate(m_db->client());
}

void ChatFixture::closeWindows()
{
    // close only schedules deletion. Pending tasks are awaited first, then posted DeferredDelete
    // events are flushed, and QTRY_VERIFY keeps waiting until no chat window is left.
    for (TfrmChat *chat : chatWindows())
        chat->close();
    waitForTasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(chatWindows().isEmpty());
    TfrmChat::Clock = nullptr;
    // Removed and recreated, so each test starts with a chat folder that exists and is empty.
    QDir(frmStart->store_dir).removeRecursively();
    QDir().mkpath(frmStart->store_dir);
}

void ChatFixture::tearDown()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The items are raw pointers owned by the fixture; the windows go next, and the database goes
    // last.
    for (auto &[id, item] : m_items)
        delete item;
    TestWindows::destroy();
    m_db.reset();
}

void ChatFixture::freezeClock()
{
    // The lambda captures this and reads now on each call, so a test that moves now also moves the
    // windows' clock without calling this again.
    TfrmChat::Clock = [this] { return now; };
}

void ChatFixture::waitForTasks()
{
    // Waits up to 30 seconds for background tasks, then processes the events queued meanwhile.
    TestWindows::waitForTasks(30000);
    QCoreApplication::processEvents();
}

QList<TfrmChat *> ChatFixture::chatWindows()
{
    QList<TfrmChat *> found;
    // Chat windows are found among the top-level widgets, so a window already deleted is no longer
    // listed.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *chat = qobject_cast<TfrmChat *>(w))
            found << chat;
    }
    return found;
}

TfrmChat *ChatFixture::openChat(int me, int partner)
{
    // Logs in by setting the main window's fields directly, then runs the same action the main
    // window runs for a chat. The window is matched on partner, user and visibility; the result is
    // null when none matches.
    frmStart->auth_id = me;
    frmStart->auth_pid = TfrmConnect::GetPID(me, QStringLiteral("pw"));
    frmStart->selected = m_items.at(partner);
    frmStart->RunAction(frmStart->actChat);
    TfrmChat *chat = nullptr;
    for (TfrmChat *c : chatWindows()) {
        if (c->comm_id == partner && c->auth_id == me && c->isVisible())
            chat = c;
    }
    return chat;
}

QStringList ChatFixture::shown(const TfrmChat *chat)
{
    QStringList out;
    for (const auto &b : chat->Bubbles()) {
        if (b->removed)
            continue;
        // A file bubble shows its Hint in brackets, so a partner's file named a.pdf gives "<
        // [a.pdf]". Removed bubbles are skipped here but still hold their place in Bubbles.
        const QString what =
            b->kind == TChatBubble::File ? QStringLiteral("[") + b->Hint + u']' : b->text;
        out << (b->rightSide ? QStringLiteral("> ") : QStringLiteral("< ")) + what;
    }
    return out;
}

void ChatFixture::type(QWidget *widget, const QString &text)
{
    // Key_unknown with the character as text makes the widget insert exactly that text, whatever
    // the keyboard layout.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void ChatFixture::fetch(TfrmChat *chat)
{
    // Starts a fetch and waits for it, so the bubbles are up to date when this returns.
    chat->ShowNewMessages();
    waitForTasks();
}

void ChatFixture::stopServer()
{
    // Only the database name changes, so connecting fails while host and credentials stay as they
    // were.
    db::ConnectionSettings stopped = m_db->client();
    stopped.database = QStringLiteral("no_such_database");
    frmConnect->SetTemplate(stopped);
}

void ChatFixture::startServer()
{
    frmConnect->SetTemplate(m_db->client());
}

void ChatFixture::insertMessage(int sender, int recipient, const QString &text, const QString &age,
                                const QString &fn)
{
    // age goes into an SQL INTERVAL, so "13 MONTH" gives NOW() - INTERVAL 13 MONTH and the
    // server's clock dates the row. text and fn sit inside quotes unescaped, so they must not
    // contain a single quote.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO messages (sender, recipient, anytext, fn, "
                                      "dt) VALUES (%1, %2, '%3', '%4', NOW() - INTERVAL %5);")
                           .arg(sender)
                           .arg(recipient)
                           .arg(text, fn, age)));
}

QString ChatFixture::scalar(const QString &sql) const
{
    return m_db->scalar(sql);
}

QString ChatFixture::writeFile(const QString &name, const QByteArray &bytes) const
{
    return m_windows->writeFile(name, bytes);
}

QByteArray ChatFixture::readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a failed comparison says so instead of
    // showing an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString ChatFixture::announceFile(const QByteArray &bytes, const QString &displayName)
{
    // Goes around the chat window on a connection of its own. file_post stores the bytes and
    // returns the server name fn, then chat_send sends from Anna to Boris with displayName as text
    // and fn attached.
    db::Connection connection(m_db->client());
    db::Query q(connection);
    q.setSQL(QStringLiteral("CALL file_post(:uid,:pid,:fileblob);"));
    q.bindInteger(QStringLiteral("uid"), Anna);
    q.bindString(QStringLiteral("pid"), TfrmConnect::GetPID(Anna, QStringLiteral("pw")));
    q.bindBlob(QStringLiteral("fileblob"), bytes);
    q.open();
    const QString fn = q.fieldByName(QStringLiteral("fn")).asString();
    q.setSQL(QStringLiteral("CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,-1);"));
    q.bindInteger(QStringLiteral("uid"), Anna);
    q.bindString(QStringLiteral("pid"), TfrmConnect::GetPID(Anna, QStringLiteral("pw")));
    q.bindInteger(QStringLiteral("rid"), Boris);
    q.bindString(QStringLiteral("anytext"), displayName);
    q.bindString(QStringLiteral("fn"), fn);
    q.execute();
    return fn;
}

void ChatFixture::dragAndDrop(QWidget *target, const QMimeData &data)
{
    // Copy and move are both offered, and each event must come back accepted with the copy action.
    // A failing check only returns from the lambda, so callers test QTest::currentTestFailed
    // afterwards.
    const QPoint at(target->width() / 2, target->height() / 2);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    const auto deliver = [target](QDropEvent &event) {
        QCoreApplication::sendEvent(target, &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(event.dropAction(), Qt::CopyAction);
    };
    // Enter, move and drop are sent in the order the window system sends them, all at the centre
    // of target.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(move);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(drop);
}

const TChatBubble *ChatFixture::fileNamed(const TfrmChat *chat, const QString &name)
{
    for (const auto &b : chat->Bubbles()) {
        // Returns the first file bubble with that name that is not removed, or null when there is
        // none.
        if (b->kind == TChatBubble::File && b->Hint == name && !b->removed)
            return b.get();
    }
    return nullptr;
}

QPoint ChatFixture::bubbleCentre(const TfrmChat *chat, int recNo)
{
    const TChatBubble *bubble = chat->FindMessage(recNo);
    // No message with that rec_no gives a null point.
    if (!bubble)
        return QPoint();
    // Scrolled into view first, as a user scrolls to a message to click it.
    const QRect rect = chat->BubbleRect(*bubble);
    // seen is the part of the bubble inside the visible area. When it is empty, ensureVisible
    // scrolls with a vertical margin of half the bubble's height, capped at 50: a 36-pixel bubble
    // gets 18. The intersection is then taken again.
    QRect seen = rect & chat->Messages->visibleRegion().boundingRect();
    if (seen.isEmpty()) {
        chat->ScrollBar->ensureVisible(rect.center().x(), rect.top() + rect.height() / 2, 0,
                                       std::min(rect.height() / 2, 50));
        seen = rect & chat->Messages->visibleRegion().boundingRect();
    }
    // The centre of the visible part, mapped from the message area into the chat window, is the
    // point a click there would hit.
    return chat->Messages->mapTo(chat, seen.center());
}
