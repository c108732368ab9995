#pragma once

#include <QDir>
#include <QTemporaryDir>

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

    // new TfrmStart; new TfrmConnect; in the program's order.
    static void create();
    // Processes events until no task in frmStart->tasks runs; fails the running
    // test and returns false when that takes longer than `timeoutMs`.
    static bool waitForTasks(int timeoutMs = 20000);
    // Waits for the tasks, then deletes frmConnect and frmStart. Windows whose
    // tasks still run are left alone (the test has failed then): a task may
    // still hand its result over to them.
    static void destroy();

    // Closes the next message box that opens with its OK button and hands back
    // its text, for calls that show one and wait for it.
    static void answerNextMessage(QString *text);

private:
    QTemporaryDir m_documents;
    QTemporaryDir m_program;
};
