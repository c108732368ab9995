#include "connect/TaskQuery.h"

#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/AppLog.h"
#include "platform/BackgroundCall.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

namespace {

struct Template {
    QMutex lock;
    db::ConnectionSettings settings;
};

Template &connectionTemplate()
{
    static Template t;
    return t;
}

} // namespace

void TaskQuery::SetTemplate(const db::ConnectionSettings &settings)
{
    Template &t = connectionTemplate();
    QMutexLocker lock(&t.lock);
    t.settings = settings;
}

TaskQuery::TaskQuery() : query(connection)
{
    {
        Template &t = connectionTemplate();
        QMutexLocker lock(&t.lock);
        connection.setSettings(t.settings);
    }
    // The zone of the moment the call is made, as the template's is of its own.
    connection.setSettings([&] {
        db::ConnectionSettings s = connection.settings();
        s.timeZone = TfrmConnect::SessionTimeZone(QDateTime::currentDateTime());
        return s;
    }());
    connection.setErrorHook(&TfrmConnect::myConnectionError);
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
    BackgroundTask::start([=] {
        bool done = false;
        QString failure;
        {
            TaskQuery task;
            try {
                statement(task);
                done = true;
            } catch (const db::DbError &e) {
                failure = e.message();
                AppLog::add(failure);
            } catch (...) {
                // The connection's error event has logged the server's message.
                failure = task.lastError();
            }
        }
        if (step)
            BackgroundTask::syncToUi(target, [&] { step(done, failure); });
    });
}
