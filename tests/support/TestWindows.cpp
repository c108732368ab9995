/*
 * Points TfrmStart's documents and program folders at two temporary folders that live as long as
 * this object, and makes and deletes the program's two windows. answerNextMessage waits on the
 * event loop for a message box to close.
 */
#include "support/TestWindows.h"

#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

TestWindows::TestWindows()
{
    TfrmStart::documentsFolderOverride = m_documents.path();
    TfrmStart::programFolderOverride = m_program.path();
}

QString TestWindows::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = documents().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestWindows::create()
{
    new TfrmStart;
    new TfrmConnect;
}

bool TestWindows::waitForTasks(int timeoutMs)
{
    // With no main window there is nothing to wait for; qWaitFor processes events while it waits.
    if (!frmStart || QTest::qWaitFor([] { return !frmStart->HasRunningTasks(); }, timeoutMs))
        return true;
    QTest::qFail(
        qPrintable(QStringLiteral("background tasks still run after %1 ms").arg(timeoutMs)),
        __FILE__, __LINE__);
    return false;
}

void TestWindows::destroy()
{
    if (!waitForTasks())
        return;
    delete frmConnect;
    delete frmStart;
}

void TestWindows::answerNextMessage(QString *text)
{
    // The timer fires only while an event loop runs, such as the box's own exec. Until a box is
    // visible it tries again every 10 ms, so text must outlive the wait.
    QTimer::singleShot(10, [text] {
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        if (!box) {
            answerNextMessage(text);
            return;
        }
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}
