#include "connect/TaskQuery.h"

#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/BackgroundCall.h"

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

void TaskQuery::RaiseFailures()
{
    connection.setErrorHook([logged = connection.errorHook()](const QString &message, bool &fail) {
        if (logged)
            logged(message, fail);
        fail = true;
    });
}

QString TaskQuery::Refusal(const db::DbError &error)
{
    // What SIGNAL SQLSTATE '45000' raises when it names no error number of its own.
    constexpr unsigned int kSignalled = 1644;
    return error.code() == kSignalled ? error.message() : QString();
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
