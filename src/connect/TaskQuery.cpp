#include "TaskQuery.h"

#include "BackgroundCall.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"
#include "db/DbError.h"

#include <QPointer>

TaskQuery::TaskQuery() : query(connection)
{
    frmConnect->SetupConnection(connection);
    connection.setErrorHook(
        [this, logged = connection.errorHook()](const QString &message, bool &fail) {
            m_lastError = message;
            if (logged)
                logged(message, fail);
        });
}

void TaskQuery::bindLogin(int uid, const QString &pid)
{
    query.bindInteger(QStringLiteral("uid"), uid);
    query.bindString(QStringLiteral("pid"), pid);
}

void TaskQuery::Start(QObject *context, std::function<void(TaskQuery &)> statement,
                      std::function<void(bool done)> step)
{
    std::function<void(bool, const QString &)> told;
    if (step)
        told = [step](bool done, const QString &) { step(done); };
    Start(context, std::move(statement), std::move(told));
}

void TaskQuery::Start(QObject *context, std::function<void(TaskQuery &)> statement,
                      std::function<void(bool done, const QString &failure)> step)
{
    QPointer<QObject> target(context);
    frmStart->AddTask(BackgroundTask::start([=] {
        bool done = false;
        QString failure;
        {
            TaskQuery task;
            try {
                statement(task);
                done = true;
            } catch (const db::DbError &e) {
                failure = e.message();
                if (frmStart)
                    frmStart->AddLog(failure);
            } catch (...) {
                // The connection's error event has logged the server's message.
                failure = task.lastError();
            }
        }
        if (step)
            BackgroundTask::syncToUi(target, [&] { step(done, failure); });
    }));
}
