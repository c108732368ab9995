// Operations on the directory's items and the branch the list shows.

#include "directory/mainwindow/TfrmStart.h"

#include "connect/ServerCall.h"
#include "directory/items/TfrmItemEdit.h"
#include "platform/ShowMessage.h"
#include "platform/db/Query.h"

#include <QMessageBox>

// Adds or edits an item through the list_addedit procedure in a background call. Every argument is
// captured by value, so the task does not read the window. The answered callback, when set, gets
// true on success and false on failure, before the list is refreshed.
void TfrmStart::ItemAppend(int kind, int branch, int parent, const QString &Title,
                           const QString &info1, const QString &info2, const QString &email,
                           const QString &fqn, std::function<void(bool taken)> answered)
{
    // The login is copied now, so a SetLogin before the task runs does not change what it sends.
    const int uid = auth_id;
    const QString pid = auth_pid;
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL list_addedit(:uid,:pid,:kind,:title,:branch,:parent,"
                                        ":info1,:info2,:email,:fqn);"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("branch"), branch);
            query.bindInteger(QStringLiteral("parent"), parent);
            query.bindString(QStringLiteral("title"), Title);
            query.bindString(QStringLiteral("info1"), info1);
            query.bindString(QStringLiteral("info2"), info2);
            query.bindString(QStringLiteral("email"), email);
            query.bindInteger(QStringLiteral("kind"), kind);
            query.bindString(QStringLiteral("fqn"), fqn);
            query.execute();
        },
        [answered](TfrmStart &w, CallOutcome<std::monostate> outcome) {
            // A refusal opens a message only while m_appendRefusal holds none, so repeated
            // failures do not pile up windows.
            if (!outcome.ok() && !w.m_appendRefusal)
                w.m_appendRefusal = OpenMessage(QStringLiteral("Ошибка. ") + outcome.error, &w);
            if (answered)
                answered(outcome.ok());
            // The list shows what the server holds, whatever became of this one.
            w.Refresh(true);
        });
}

// Writes the branch to the settings file at once, drops the selected item (item.id -1) and
// restarts the timer that reloads the list.
void TfrmStart::SetBranch(int branch_no)
{
    branch_id = branch_no;
    Settings.setValue(QStringLiteral("branches.id"), QString::number(branch_no));
    SaveSettings();
    SetItemId(-1);
    Refresh(true);
}

QString TfrmStart::getBranchName(int branch_no) const
{
    // Branch names are keyed by their number as text; an unknown number gives an empty string.
    return branches_list.value(QString::number(branch_no));
}

void TfrmStart::actListAddExecute()
{
    auto *editor = new TfrmItemEdit(this);
    frmItemEdit = editor;
    editor->selected = selected;
    // A record number and a kind of -1 mark a new item for the editor, which gets the shown branch
    // and the current selection.
    editor->recno = -1;
    editor->kind_no = -1;
    editor->branch_id = branch_id;
    editor->show();
}

void TfrmStart::actListRenameExecute()
{
    if (!selected)
        return;
    auto *editor = new TfrmItemEdit(this);
    frmItemEdit = editor;
    editor->selected = selected;
    // The entry's Tag holds its record number, so the editor works on that record.
    editor->recno = int(selected->Tag);
    editor->show();
    selected->Repaint();
}

void TfrmStart::actListDeleteExecute()
{
    TMyItem *entry = selected;
    if (!entry)
        return;
    // An entry that holds others is refused here, before any confirmation or server call.
    if (!entry->Entries().isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка. Содержит дочерние элементы"), this);
        return;
    }
    QMessageBox *box =
        OpenConfirmation(QStringLiteral("Удалить \"") + entry->title + QStringLiteral("\"?"), this);
    box->setObjectName(QStringLiteral("DeleteDialog"));
    // The confirmation does not block: the answer arrives in OnItemRemove when the box finishes.
    connect(box, &QMessageBox::finished, this, &TfrmStart::OnItemRemove);
    DeleteDialog = box;
}

void TfrmStart::OnItemRemove(int result)
{
    // It acts on whatever is selected when the box closes, and only on Ok.
    if (result != QMessageBox::Ok || !selected)
        return;
    // The record number is taken now: a refresh may free the entry meanwhile.
    QPointer<TMyItem> entry = selected;
    const int rid = int(entry->Tag);
    const int uid = auth_id;
    const QString pid = auth_pid;
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            task.query.setSQL(QStringLiteral("CALL list_remove (:uid,:pid,:rid);"));
            task.bindLogin(uid, pid);
            task.query.bindInteger(QStringLiteral("rid"), rid);
            task.query.execute();
        },
        [entry](TfrmStart &w, CallOutcome<std::monostate> outcome) {
            // The entry goes only once the server has removed the item; a
            // refusal leaves it where it is and says why.
            if (outcome.ok() && entry)
                delete entry.data();
            if (!outcome.ok())
                OpenMessage(QStringLiteral("Ошибка. ") + outcome.error, &w);
            w.Refresh(true);
        });
}
