#pragma once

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
