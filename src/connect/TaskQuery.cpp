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
    QPointer<QObject> target(context);
    frmStart->AddTask(BackgroundTask::start([=] {
        bool done = false;
        {
            TaskQuery task;
            try {
                statement(task);
                done = true;
            } catch (const db::DbError &e) {
                if (frmStart)
                    frmStart->AddLog(e.message());
            } catch (...) {
                // The connection's error event has logged the server's message.
            }
        }
        if (step)
            BackgroundTask::syncToUi(target, [&] { step(done); });
    }));
}
