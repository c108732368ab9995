#include "connect/TaskQuery.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "platform/AppLog.h"

#include <QMutex>
#include <QMutexLocker>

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

TaskQuery::TaskQuery()
    : TaskQuery([] {
          Template &t = connectionTemplate();
          QMutexLocker lock(&t.lock);
          db::ConnectionSettings s = t.settings;
          // The zone of the moment the call is made, as the template's is of its own.
          s.timeZone = TfrmConnect::SessionTimeZone(QDateTime::currentDateTime());
          return s;
      }())
{
}

TaskQuery::TaskQuery(const db::ConnectionSettings &settings) : query(connection)
{
    connection.setSettings(settings);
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
    if (!step) {
        ServerCall::start(std::move(statement));
        return;
    }
    ServerCall::start(context, std::move(statement),
                      [step](QObject &, CallOutcome<std::monostate> outcome) {
                          step(outcome.ok(), outcome.error);
                      });
}
