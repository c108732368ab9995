// Operations on the directory's items and the branch the list shows.

#include "TfrmStart.h"

#include "BackgroundCall.h"
#include "TaskQuery.h"
#include "db/Query.h"

void TfrmStart::ItemAppend(int kind, int branch, int parent, const QString &Title,
                           const QString &info1, const QString &info2, const QString &email,
                           const QString &fqn)
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    QPointer<QObject> context(this);
    AddTask(BackgroundTask::start([=] {
        TaskQuery task;
        db::Query &query = task.query;
        try {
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
        } catch (...) {
            // The connection's error event has logged a server failure; the list
            // is reloaded all the same and shows what the server holds.
        }
        BackgroundTask::syncToUi(context,
                                 [&] { static_cast<TfrmStart *>(context.data())->Refresh(true); });
    }));
}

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
    return branches_list.value(QString::number(branch_no));
}
