// Branch tree: the editing rights, adding, editing, deleting and moving branches.
#include "directory/branches/TfrmBranches.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/branches/TfrmBranchEdit.h"
#include "directory/list/ListRules.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <cmath>

// ------------------------------------------------------------------ rights and actions

void TfrmBranches::UpdateActions()
{
    // aboutToBlock can fire before the main window exists; with no frmStart there is no login to
    // judge the rights by, so the actions keep their state.
    if (!frmStart)
        return;
    // The rights are decided by BranchRules::CanEdit from the admin flag, whether a node is
    // selected, its number (-1 when none), its allow_edit text and the login's branch.
    const bool allowed = BranchRules::CanEdit(
        frmStart->auth_isadmin, selected != nullptr, selected ? selected->Tag : -1,
        selected ? selected->allow_edit : QString(), frmStart->auth_branch);
    // Only add, rename and delete follow the rights; actBranchUpdate is not touched here.
    actBranchAdd->setEnabled(allowed);
    actBranchRename->setEnabled(allowed);
    actBranchDelete->setEnabled(allowed);
}

void TfrmBranches::RunAction(QAction *action)
{
    // A menu link can fire between event-loop passes, so the rights are re-read first; a disabled
    // action is dropped silently.
    UpdateActions();
    if (action->isEnabled())
        action->trigger();
}

void TfrmBranches::actBranchUpdateExecute()
{
    frmConnect->BranchlistUpdate();
    Refresh();
}

void TfrmBranches::reloadAfterChange()
{
    // Refresh only restarts the 200 ms timer, so the tree loads after BranchlistUpdate is called
    // whichever comes first here.
    Refresh();
    frmConnect->BranchlistUpdate();
}

// ------------------------------------------------------------------ add and edit

void TfrmBranches::actBranchAddExecute()
{
    auto *dialog = new TfrmBranchEdit;
    dialog->selected = selected; // none: the new branch goes to the top level
    dialog->operation = 1;
    dialog->exec(); // the dialog frees itself when it closes
}

void TfrmBranches::actBranchRenameExecute()
{
    if (!selected)
        return;
    auto *dialog = new TfrmBranchEdit;
    dialog->selected = selected;
    dialog->operation = 2;
    dialog->EditTitle->setText(selected->title);
    dialog->EditInfo1->setText(selected->info1);
    dialog->EditInfo2->setText(selected->info2);
    // The order is kept as TagFloat, a double; lround takes the nearest integer, e.g. 2.5 becomes
    // 3.
    dialog->editOrderBy->setValue(int(std::lround(selected->TagFloat)));
    dialog->editallow_read->setText(selected->allow_read);
    dialog->exec();
    // exec runs a nested event loop in which a reload may rebuild the tree; the QPointer is then
    // null and no repaint is made.
    if (selected)
        selected->Repaint();
}

// ------------------------------------------------------------------ delete

void TfrmBranches::actBranchDeleteExecute()
{
    if (!selected)
        return;
    // A branch with sub-branches is refused here, before any confirmation or server call.
    if (!selected->Entries().isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка. Содержит дочерние элементы"), Main->window());
        return;
    }
    // The node and its number are taken now, so a change of selection or a reload while the
    // question is open does not change what is removed.
    m_removeNode = selected;
    m_removeRid = int(selected->Tag);
    ConfirmDialog = AskConfirmation(
        QStringLiteral("Удалить \"") + selected->title + QStringLiteral("\"?"), Main->window(),
        QStringLiteral("RemoveDialog"), this, [this](int result) { OnItemRemove(result); });
}

void TfrmBranches::OnItemRemove(int result)
{
    if (result != QMessageBox::Ok)
        return;
    // The login's id and pid are read at confirmation time, not when the question was shown.
    removeBranch(m_removeNode, m_removeRid, frmStart->auth_id, frmStart->auth_pid);
}

void TfrmBranches::removeBranch(QPointer<TMyBranch> node, int rid, int uid, const QString &pid)
{
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            task.query.setSQL(QStringLiteral("CALL branches_remove (:uid,:pid,:rid);"));
            task.bindLogin(uid, pid);
            task.query.bindInteger(QStringLiteral("rid"), rid);
            task.query.execute();
        },
        [node](TfrmBranches &w, CallOutcome<std::monostate> outcome) {
            // A refused removal keeps its node; the reload shows what the server
            // holds either way.
            if (outcome.ok() && node) {
                if (w.selected == node)
                    w.selected = nullptr;
                // The container is taken before the delete so that it can be shrunk to the
                // sub-branches it still holds.
                TMyItem *container = node->Container();
                delete node.data();
                if (container)
                    container->FitHeights();
            }
            // Reloads on failure too, so the tree matches the server.
            w.reloadAfterChange();
            if (!outcome.ok())
                OpenMessage(QStringLiteral("Ошибка. ") + outcome.error, w.Main->window());
        });
}

// ------------------------------------------------------------------ drag and move

TMyBranch *TfrmBranches::DragSource(const QMimeData *data) const
{
    // Only a node of this tree, as it stands now.
    return qobject_cast<TMyBranch *>(TMyItemMimeData::Source(data, ScrollBar));
}

bool TfrmBranches::dropAllowed(TMyBranch *target, TMyBranch *source) const
{
    // Dropping on the current parent would change nothing, and only nodes of kind 0 are moved.
    if (!target || !source || source->kind != 0 || source->Container() == target)
        return false;
    // Not onto itself, nor anywhere inside itself.
    for (TMyItem *up = target; up; up = up->Container()) {
        if (up == source)
            return false;
    }
    return true;
}

void TfrmBranches::BranchNodeDragOver(TMyBranch *Sender, QDragMoveEvent *event)
{
    // The drag cursor shows a drop only where BranchNodeDragDrop would take it.
    TMyList::AnswerMove(event, dropAllowed(Sender, DragSource(event->mimeData())));
}

void TfrmBranches::BranchNodeDragDrop(TMyBranch *Sender, QDropEvent *event)
{
    TMyBranch *source = DragSource(event->mimeData());
    // A drop is taken only where the drag over it would have been.
    if (!TMyList::AnswerMove(event, dropAllowed(Sender, source)))
        return;
    item_source = source;
    item_destination = Sender;
    // The numbers are kept apart from the node pointers: a reload during the confirmation frees
    // the nodes, yet the move still sends the numbers that were shown.
    m_moveRecNo = int(source->Tag);
    m_moveParent = int(Sender->Tag);
    ConfirmDialog = AskConfirmation(ListRules::MoveQuestion(source->title, Sender->title),
                                    Main->window(), QStringLiteral("MoveDialog"), this,
                                    [this](int result) { MoveConfirmed(result); });
}

void TfrmBranches::MoveConfirmed(int result)
{
    if (result == QMessageBox::Ok)
        branches_movebranch(m_moveRecNo, m_moveParent);
}

void TfrmBranches::branches_movebranch(int rec_no, int parent)
{
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            task.query.setSQL(QStringLiteral("CALL branches_movebranch(:rec_no,:parent);"));
            task.query.bindInteger(QStringLiteral("rec_no"), rec_no);
            task.query.bindInteger(QStringLiteral("parent"), parent);
            task.query.execute();
        },
        [=](TfrmBranches &w, CallOutcome<std::monostate> outcome) {
            // The log line is written whether or not the server accepted the move.
            frmStart->AddLog(QStringLiteral("Перемещение структуры (branch=") +
                             QString::number(rec_no) + QStringLiteral(" set branch") +
                             QString::number(parent) + QStringLiteral(")"));
            // The reload shows the branch where the server left it.
            w.reloadAfterChange();
            if (!outcome.ok())
                OpenMessage(QStringLiteral("Ошибка. ") + outcome.error, w.Main->window());
        });
}
