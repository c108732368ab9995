// Main window: hosting the branch tree in the branches panel.
#include "TfrmStart.h"

#include "TfrmBranches.h"

#include <QFrame>
#include <QTimer>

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
    myBranches->Main->setParent(LeftBar);
    myBranches->Main->setVisible(true);
}

void TfrmStart::SetBranch(int branch)
{
    // Stand-in until the item operations land.
    branch_id = branch;
    Settings.setValue(QStringLiteral("branches.id"), QString::number(branch));
    SetItemId(-1);
    Refresh(true);
}
