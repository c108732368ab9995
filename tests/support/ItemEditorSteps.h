#pragma once

#include "connect/TfrmConnect.h"
#include "directory/items/TfrmItemEdit.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QPointer>

// Opens an item editor through the main window's action, as the menu does, and
// waits for its load; null when the action opened none.
inline TfrmItemEdit *openItemEditor(QAction *action)
{
    QPointer<TfrmItemEdit> before = frmItemEdit;
    frmStart->RunAction(action);
    if (frmItemEdit == before)
        return nullptr;
    TestWindows::finishTasks();
    return frmItemEdit;
}

// Closes every item editor a test left open, before the windows go.
inline void closeItemEditors()
{
    for (TfrmItemEdit *editor : TestWindows::topLevel<TfrmItemEdit>())
        editor->close();
}

// The main window shown on the demo directory, logged in as its administrator
// (1) of the ИТ-отдел (5), with the kinds loaded; false when it could not be.
inline bool showAsDemoAdministrator(const db::ConnectionSettings &client)
{
    if (!TestWindows::showOn(client, QSize(600, 700), TestWindows::UnreadPoll::Running))
        return false;
    TestWindows::assumeLogin({.id = 1,
                              .pid = TfrmConnect::GetPID(1, QStringLiteral("demo")),
                              .isAdmin = true,
                              .branch = 5});
    frmConnect->UpdateKinds();
    TestWindows::finishTasks();
    return !frmConnect->ListOfKind.empty();
}
