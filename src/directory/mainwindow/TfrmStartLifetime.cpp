// Start-up and shut-down of the main window: folders, settings, login state, log, tasks and
// closing.

#include "directory/mainwindow/TfrmStart.h"

#include "chat/TfrmChat.h"
#include "chat/UnsentTexts.h"
#include "connect/ServerCall.h"
#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/branches/TfrmBranches.h"
#include "platform/AppLog.h"
#include "platform/HttpFetch.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QString documentsFolder()
{
    if (!TfrmStart::documentsFolderOverride.isEmpty())
        return TfrmStart::documentsFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString programFolder()
{
    if (!TfrmStart::programFolderOverride.isEmpty())
        return TfrmStart::programFolderOverride;
    return QCoreApplication::applicationDirPath();
}

// Reads one settings file and merges it; a file that cannot be read is skipped.
void mergeFile(TfrmStart &w, const QString &path)
{
    QStringList lines;
    if (QFile::exists(path) && SettingsFile::read(path, lines))
        w.SettingsUpdate(lines);
}

} // namespace

void TfrmStart::FormCreate()
{
    // The end of a main window stops calls and fetches for the whole process;
    // a main window made after it has closed starts calls of its own.
    BackgroundTask::startAgain();
    HttpFetch::startAgain();
    Settings.clear();
    // The side panels start closed.
    LeftBar->setVisible(false);
    LeftBar->setFixedWidth(0);
    RightBar->setVisible(false);
    m_leftWidth = m_leftMargin = m_rightWidth = m_rightMargin = 0;
    actShowBranches->setChecked(false);
    actShowMenu->setChecked(false);

    // Folders and the settings file beside the program.
    const QString documents = documentsFolder();
    const QString settingsFolder = QDir(documents).filePath(QStringLiteral("velmo"));
    if (QDir().mkpath(settingsFolder)) {
        store_settings = QDir(settingsFolder).filePath(QStringLiteral("velmo.ini"));
        UnsentTexts::of(this)->storeIn(QDir(settingsFolder).filePath(QStringLiteral("unsent.txt")));
    }
    store_dir = QDir(documents).filePath(QStringLiteral("velmo-chat"));
    QDir().mkpath(store_dir);
    const QString beside = QDir(programFolder()).filePath(QStringLiteral("velmo.ini"));
    if (!store_settings.isEmpty() && !QFile::exists(store_settings) && QFile::exists(beside)) {
        if (QFile::copy(beside, store_settings))
            QFile::setPermissions(store_settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    AppLog::clear();
    AddLog(m_iconFontNote);
    branches_list.clear();
    messagecount.clear();
    branch_id = -1;

    if (!store_settings.isEmpty())
        mergeFile(*this, store_settings);
    mergeFile(*this, QDir(programFolder()).filePath(QStringLiteral("velmo.ini")));
    branch_id = Settings.integer(QStringLiteral("branches.id"), branch_id);
    item_id = Settings.integer(QStringLiteral("item.id"), item_id);
    // The stored login counts, unchecked, until the start-up chain has tried it.
    TMyLogin stored;
    stored.id = Settings.integer(QStringLiteral("auth.id"), -1);
    stored.pid = Settings.value(QStringLiteral("auth.pid"));
    stored.branch = Settings.integer(QStringLiteral("auth.branch"), -1);
    SetLogin(stored);
    LoadWindowState();
}

void TfrmStart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_closed = false;
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmStart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

void TfrmStart::FormShow()
{
    db::ConnectionSettings s = frmConnect->myConnection.settings();
    s.server = Settings.value(QStringLiteral("server.ip"));
    s.database = Settings.value(QStringLiteral("server.db"));
    s.port = Settings.integer(QStringLiteral("server.port"), 3306);
    s.username = Settings.value(QStringLiteral("server.username"));
    s.password = Settings.value(QStringLiteral("server.password"));
    frmConnect->SetTemplate(s);
    frmConnect->server_auto = Settings.value(QStringLiteral("server.auto"));
    frmConnect->TimerStart->stop();
    frmConnect->TimerStart->start();
    AddLog(QStringLiteral("Network: ") + TfrmConnect::GetFQN());
    TimerCheckMess->start();
}

void TfrmStart::FormActivate()
{
    if (frmConnect->CanConnect()) {
        editSearch->setFocus();
    } else if (!activationConnectSettings) {
        // One dialog at a time from here: every activation would pile up another.
        actConnectSettings->trigger();
        activationConnectSettings = myConnectSettings;
    }
}

void TfrmStart::SetLogin(const TMyLogin &login)
{
    auth_id = login.id;
    auth_pid = login.pid;
    auth_branch = login.branch;
    auth_title = login.title;
    auth_info1 = login.info1;
    auth_info2 = login.info2;
    auth_email = login.email;
    auth_image = login.image;
    auth_isadmin = login.isadmin;
    SetMenuDetail(menuPersonalSettings, auth_title);
    UpdateActions();
}

void TfrmStart::AddLog(const QString &log)
{
    AppLog::add(log);
}

QStringList TfrmStart::log_full() const
{
    return AppLog::lines();
}

void TfrmStart::SettingsUpdate(const QStringList &newsettings)
{
    for (const QString &line : newsettings)
        Settings.setValue(NameValueList::nameOf(line), NameValueList::valueOf(line));
}

void TfrmStart::SaveSettings()
{
    SettingsFile::write(store_settings, Settings.lines());
}

void TfrmStart::SaveConnectionSettings()
{
    const db::ConnectionSettings &s = frmConnect->myConnection.settings();
    Settings.setValue(QStringLiteral("server.ip"), s.server);
    Settings.setValue(QStringLiteral("server.db"), s.database);
    Settings.setValue(QStringLiteral("server.port"), QString::number(s.port));
    Settings.setValue(QStringLiteral("server.username"), s.username);
    Settings.setValue(QStringLiteral("server.password"), s.password);
    Settings.setValue(QStringLiteral("server.auto"), frmConnect->server_auto);
    Settings.setValue(QStringLiteral("auth.id"), QString::number(auth_id));
    Settings.setValue(QStringLiteral("auth.pid"), auth_pid);
    Settings.setValue(QStringLiteral("auth.branch"), QString::number(auth_branch));
    if (branch_id < 0) {
        branch_id = auth_branch;
        Settings.setValue(QStringLiteral("branches.id"), QString::number(branch_id));
    }
    SaveSettings();
}

void TfrmStart::closeEvent(QCloseEvent *event)
{
    // Closing the window is the desktop's save-state moment too: a move made
    // through the window frame is remembered as well.
    if (!m_closing)
        FormSaveState();
    if (!FormClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TfrmStart::FormClose()
{
    // A second close while the first one waits is refused; the first one closes
    // the window when the tasks are done.
    if (m_closing)
        return false;
    m_closing = true;
    m_resizeSettled->stop(); // the close stored the placement
    // Closing the main window ends the program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EndCalls();
    QApplication::restoreOverrideCursor();
    m_closing = false;
    m_closed = true;
    return true;
}

void TfrmStart::EndCalls()
{
    // From here a call that a window or a step would start is refused with its
    // failure step, and the timers that start calls stop.
    BackgroundTask::stopStarting();
    StopPolls();
    // A text back in a chat's input after a failed send is kept as one still on
    // its way is: its send has not succeeded either.
    for (TfrmChat *chat : findChildren<TfrmChat *>())
        chat->KeepReturnedTexts();
    // A preset download on a slow server would hold the end for its whole time-out.
    HttpFetch::abortAll();
    // Nothing waits for a frozen server: the calls give up at once and the
    // server ends what they sent.
    ServerCall::EndWaitingCalls();
    // A task may be waiting for its step to run here: the wait keeps events,
    // hand-offs and the window's own, flowing.
    BackgroundTask::waitForAll();
}

void TfrmStart::StopPolls()
{
    for (TfrmChat *chat : findChildren<TfrmChat *>())
        chat->StopPolls();
    TimerCheckMess->stop();
    TimerStart->stop();
    if (myBranches)
        myBranches->TimerStart->stop();
    // The data module's start-up chain would start the poll again.
    if (frmConnect)
        frmConnect->TimerStart->stop();
}
