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
    std::function<void(bool, const QString &)> outcome;
    if (step)
        outcome = [step](bool done, const QString &) { step(done); };
    Start(context, std::move(statement), std::move(outcome));
}

void TaskQuery::Start(QObject *context, std::function<void(TaskQuery &)> statement,
                      std::function<void(bool done, const QString &error)> step)
{
    QPointer<QObject> target(context);
    frmStart->AddTask(BackgroundTask::start([=] {
        bool done = false;
        QString error;
        {
            TaskQuery task;
            try {
                statement(task);
                done = true;
            } catch (const db::DbError &e) {
                error = e.message();
                if (frmStart)
                    frmStart->AddLog(error);
            } catch (...) {
                // The connection's error event has logged the server's message.
                error = task.lastError();
            }
        }
        if (step)
            BackgroundTask::syncToUi(target, [&] { step(done, error); });
    }));
}
