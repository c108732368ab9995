#include "support/TestWindows.h"

#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/NameValueList.h"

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

QStringList TestWindows::serverSettings(const db::ConnectionSettings &server)
{
    return {QStringLiteral("server.ip=") + server.server,
            QStringLiteral("server.port=") + QString::number(server.port),
            QStringLiteral("server.db=") + server.database,
            QStringLiteral("server.username=") + server.username,
            QStringLiteral("server.password=") + server.password};
}

bool TestWindows::writeProgramSettings(const db::ConnectionSettings &server,
                                       const QStringList &extra) const
{
    return SettingsFile::write(program().filePath(QStringLiteral("velmo.ini")),
                               serverSettings(server) + extra);
}

void TestWindows::useServer(const db::ConnectionSettings &server)
{
    for (const QString &line : serverSettings(server))
        frmStart->Settings.setValue(NameValueList::nameOf(line), NameValueList::valueOf(line));
}

void TestWindows::create()
{
    new TfrmStart;
    new TfrmConnect;
}

bool TestWindows::showOn(const db::ConnectionSettings &server, QSize size, UnreadPoll poll)
{
    if (size.isValid())
        frmStart->resize(size);
    frmStart->show();
    frmConnect->TimerStart->stop();
    if (poll == UnreadPoll::Stopped)
        frmStart->TimerCheckMess->stop();
    frmConnect->SetTemplate(server);
    return QTest::qWaitForWindowExposed(frmStart);
}

void TestWindows::assumeLogin(const Login &login)
{
    frmStart->auth_id = login.id;
    frmStart->auth_pid = login.pid;
    if (login.isAdmin)
        frmStart->auth_isadmin = *login.isAdmin;
    if (login.branch)
        frmStart->branch_id = *login.branch;
}

bool TestWindows::waitForTasks(int timeoutMs)
{
    if (!frmStart || QTest::qWaitFor([] { return !frmStart->HasRunningTasks(); }, timeoutMs))
        return true;
    QTest::qFail(
        qPrintable(QStringLiteral("background tasks still run after %1 ms").arg(timeoutMs)),
        __FILE__, __LINE__);
    return false;
}

void TestWindows::finishTasks(int timeoutMs)
{
    waitForTasks(timeoutMs);
    QCoreApplication::processEvents();
}

void TestWindows::destroy()
{
    if (!waitForTasks())
        return;
    delete frmConnect;
    delete frmStart;
}

QStringList TestWindows::logLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : frmStart->log_full())
        if (line.contains(text))
            lines << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    return lines;
}

void TestWindows::answerNextMessage(QString *text)
{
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
