// Main window: hosting the branch tree in the branches panel.
#include "directory/mainwindow/TfrmStart.h"

#include "directory/branches/TfrmBranches.h"

#include <QFrame>

void TfrmStart::BranchesRelease::operator()(TfrmBranches *branches) const
{
    delete branches; // takes its rectangle back first
}

void TfrmStart::CreateBranches()
{
    if (myBranches)
        return;
    // The tree's window is never shown: only its rectangle, inside the panel.
    myBranches.reset(new TfrmBranches);
    myBranches->setObjectName(QStringLiteral("frmBranches"));
    myBranches->Main->setVisible(true);
    myBranches->Refresh();
    // Reparenting hides a widget; it shows again with the panel.
    myBranches->Main->setParent(LeftBar);
    myBranches->Main->setVisible(true);
}
