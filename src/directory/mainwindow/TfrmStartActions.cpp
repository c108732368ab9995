// The main window's actions: enabling rules and the frame's own commands.

#include "directory/mainwindow/TfrmStart.h"

#include "chat/TfrmChat.h"
#include "connect/TfrmConnect.h"
#include "directory/kinds/TfrmKindSettings.h"
#include "platform/ShowMessage.h"

#include <QAction>

// Sets each action's enabled state from the connection, the login and the selection. It returns
// early while actListAdd is still null, before the actions exist. Renaming, deleting and logging
// in as need a selected entry whose Tag is not negative, which leaves out branch headers (Tag -1).
void TfrmStart::UpdateActions()
{
    if (!actListAdd)
        return;
    const bool conn = frmConnect && frmConnect->CanConnect();
    TMyItem *sel = selected.data();
    const bool itemSelected = sel && sel->Tag >= 0;
    actListAdd->setEnabled(conn && auth_isadmin);
    actListRename->setEnabled(auth_isadmin && itemSelected);
    actListDelete->setEnabled(auth_isadmin && itemSelected);
    actListUpdate->setEnabled(conn);
    actKindSettings->setEnabled(conn);
    // Chat needs a login and a chat entry, but neither a connection nor a non-negative Tag.
    actChat->setEnabled(sel && auth_id >= 0 && sel->ischat == 1);
    actLogAs->setEnabled(auth_id == -1 && itemSelected);
    actImportList->setEnabled(conn);
    // Import stays enabled by the connection alone but is shown to administrators only.
    actImportList->setVisible(auth_isadmin);
    actExportList->setEnabled(conn);
    actUserSettings->setEnabled(conn && auth_id >= 0);
    actConnectSettings->setEnabled(true);
    actExportToClipboard->setEnabled(true);
    actCopyToClipboard->setEnabled(true);
    actShowMessages->setEnabled(true);
    actShowBranches->setEnabled(conn);
    actShowMenu->setEnabled(true);
}

void TfrmStart::RunAction(QAction *action)
{
    // States are brought up to date first, so the trigger sees the current connection and
    // selection.
    UpdateActions();
    if (action)
        action->trigger(); // does nothing while the action is disabled
}

void TfrmStart::actChatExecute()
{
    TfrmChat::OpenFor(this);
}

void TfrmStart::actKindSettingsExecute()
{
    // A second run closes the open settings window instead of opening another.
    if (myKindSettings) {
        myKindSettings->close();
        return;
    }
    myKindSettings = new TfrmKindSettings(this);
    myKindSettings->show();
}

void TfrmStart::actListUpdateExecute()
{
    // A full refresh empties the list and the selection before the timer reloads it.
    Refresh(false);
    // What the start-up could not load then is loaded now.
    if (frmConnect)
        frmConnect->ResumeStartup();
}

void TfrmStart::AppException(const std::exception &e)
{
    ShowMessage(QStringLiteral("Ошибка. ") + QString::fromUtf8(e.what()), this);
}

void TfrmStart::MenuItem6Click()
{
    ShowMessage(log_full().join(u'\n'), this);
}
