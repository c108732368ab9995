#pragma once

#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>

class QMimeData;
class QWidget;
class TMyItem;
class TfrmChat;
struct TChatBubble;

// What the chat tests share: a database of their own with three users who chat,
// the main window and the data module, and the steps a user takes in a chat
// window. Each test class calls the four steps from its own slots.
class ChatFixture : public QObject {
    Q_OBJECT

public:
    enum : int { Anna = 1, Boris = 2, Vera = 3 };

    // initTestCase: the database, the main window, the data module and the
    // directory entries of the three users.
    void setUp();
    // init: the three users and no messages; the template points at the server.
    void reset();
    // cleanup: every chat window closed and its calls ended; the chat folder empty.
    void closeWindows();
    // cleanupTestCase.
    void tearDown();

    TestDatabase &db() { return *m_db; }
    TestWindows &windows() { return *m_windows; }
    // What the program handed to the desktop to open.
    QList<QUrl> opened;
    // The chat windows' clock while a test sets it (TfrmChat::Clock).
    QDateTime now;
    void freezeClock();

    static void waitForTasks();
    static QList<TfrmChat *> chatWindows();
    TMyItem *item(int id) const { return m_items.at(id); }
    // Logs `me` in and opens the chat with `partner` as the main window does.
    TfrmChat *openChat(int me, int partner);
    // What the window shows, top to bottom: side, then text or [file name].
    static QStringList shown(const TfrmChat *chat);
    // Typing, one key per character; QTest::keyClicks knows Latin letters only.
    static void type(QWidget *widget, const QString &text);
    static void fetch(TfrmChat *chat);
    // The server stopped: the template points at a database that is not there.
    void stopServer();
    void startServer();

    // A message straight into the table, `age` back from the server's now.
    void insertMessage(int sender, int recipient, const QString &text, const QString &age,
                       const QString &fn = QString());
    QString scalar(const QString &sql) const;
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    static QByteArray readFile(const QString &path);
    // A file Anna posts and announces to Boris under `displayName` (any text a
    // client may send), as another program could.
    QString announceFile(const QByteArray &bytes, const QString &displayName);
    // A drag over the middle of `target` and a drop there, as the window system
    // delivers them. A move is offered too, so the copy the window asks for shows.
    static void dragAndDrop(QWidget *target, const QMimeData &data);
    static const TChatBubble *fileNamed(const TfrmChat *chat, const QString &name);
    // A point of the bubble of `recNo` in view, in the coordinates of the chat
    // window; the message area scrolls to it when it is out of view.
    static QPoint bubbleCentre(const TfrmChat *chat, int recNo);

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    std::map<int, TMyItem *> m_items;
};
