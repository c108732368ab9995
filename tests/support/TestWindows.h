#pragma once

#include "platform/db/ConnectionSettings.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

// The main window and the data module as the program makes them, for tests of
// the windows: the documents folder and the folder "beside the program" are
// fresh temporary folders of their own, so no user's settings are read.
class TestWindows {
public:
    // Points TfrmStart's documents and program folders at two new empty folders.
    TestWindows();
    TestWindows(const TestWindows &) = delete;
    TestWindows &operator=(const TestWindows &) = delete;

    QDir documents() const { return QDir(m_documents.path()); }
    QDir program() const { return QDir(m_program.path()); }
    // Writes a file of the documents folder; its path, or empty when that failed.
    QString writeFile(const QString &name, const QByteArray &bytes) const;

    // The settings file's lines that name `server` and its account.
    static QStringList serverSettings(const db::ConnectionSettings &server);
    // The settings file beside the program, naming `server`, then `extra` lines.
    bool writeProgramSettings(const db::ConnectionSettings &server,
                              const QStringList &extra = {}) const;
    // The main window's settings name `server`, as if the file had named it:
    // showing the window then starts the program's own start-up against it.
    static void useServer(const db::ConnectionSettings &server);

    // new TfrmStart; new TfrmConnect; in the program's order.
    static void create();

    enum class UnreadPoll { Stopped, Running };
    // Shows the main window (at `size` when one is given) talking to `server`,
    // with no start-up of its own: showing starts the start-up chain against the
    // settings file's server (a test has none) and the unread poll, and takes
    // the connection from that file. The chain is stopped so that the test's
    // own login stands. False when the window was never exposed.
    [[nodiscard]] static bool showOn(const db::ConnectionSettings &server, QSize size = {},
                                     UnreadPoll poll = UnreadPoll::Stopped);

    // Who the windows take for logged in; the server is not asked. What is left
    // unset stays as it is.
    struct Login {
        int id = -1;
        QString pid;
        std::optional<bool> isAdmin = std::nullopt;
        std::optional<int> branch = std::nullopt; // the branch the list shows
    };
    static void assumeLogin(const Login &login);

    // Processes events until no task in frmStart->tasks runs; fails the running
    // test and returns false when that takes longer than `timeoutMs`.
    static bool waitForTasks(int timeoutMs = 20000);
    // Waits for the tasks, then runs what their last steps posted.
    static void finishTasks(int timeoutMs = 30000);
    // Waits for the tasks, then deletes frmConnect and frmStart. Windows whose
    // tasks still run are left alone (the test has failed then): a task may
    // still hand its result over to them.
    static void destroy();

    // The log's lines without their time, those that contain `text` when given.
    static QStringList logLines(const QString &text = {});

    // The top-level windows of type W, in the application's order; only the
    // shown ones when `shownOnly`.
    template <typename W> static QList<W *> topLevel(bool shownOnly = false)
    {
        QList<W *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<W *>(w); window && (!shownOnly || w->isVisible()))
                found << window;
        return found;
    }

    // Closes the next message box that opens with its OK button and hands back
    // its text, for calls that show one and wait for it.
    static void answerNextMessage(QString *text);

private:
    QTemporaryDir m_documents;
    QTemporaryDir m_program;
};
