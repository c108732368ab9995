#include "connect/TaskQuery.h"

#include "connect/TfrmConnect.h"
#include "platform/AppLog.h"
#include "platform/BackgroundCall.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

// The task connections alive now, on whatever thread, for the end of the
// program to interrupt.
struct OpenTasks {
    QMutex lock;
    QSet<TaskQuery *> tasks;
};

OpenTasks &openTasks()
{
    static OpenTasks open;
    return open;
}

} // namespace

TaskQuery::TaskQuery(const db::ConnectionSettings &settings) : query(connection)
{
    TfrmConnect::SetupConnection(connection, settings);
    connection.setErrorHook(
        [this, logged = connection.errorHook()](const QString &message, bool &fail) {
            m_lastError = message;
            if (logged)
                logged(message, fail);
        });
    OpenTasks &open = openTasks();
    QMutexLocker lock(&open.lock);
    open.tasks.insert(this);
    // A task that got this far after the end had interrupted the others
    // connects no more than they do.
    if (BackgroundTask::isStopped())
        connection.interrupt();
}

TaskQuery::~TaskQuery()
{
    OpenTasks &open = openTasks();
    QMutexLocker lock(&open.lock);
    open.tasks.remove(this);
}

QList<db::Connection::Session> TaskQuery::InterruptAll()
{
    QList<db::Connection::Session> sessions;
    OpenTasks &open = openTasks();
    QMutexLocker lock(&open.lock);
    for (TaskQuery *task : std::as_const(open.tasks))
        if (const db::Connection::Session session = task->connection.interrupt(); session.id)
            sessions << session;
    return sessions;
}

void TaskQuery::RaiseFailures()
{
    m_raising = true;
    connection.setErrorHook([logged = connection.errorHook()](const QString &message, bool &fail) {
        if (logged)
            logged(message, fail);
        fail = true;
    });
}

void TaskQuery::LogFailuresWith(std::function<void(const QString &message)> log)
{
    m_log = std::move(log);
    connection.setErrorHook([this](const QString &message, bool &fail) {
        m_lastError = message;
        fail = false;
        m_log(message);
    });
}

void TaskQuery::log(const QString &message) const
{
    if (m_log)
        m_log(message);
    else
        AppLog::add(message);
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
