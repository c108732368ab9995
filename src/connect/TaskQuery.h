#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"

#include <QString>

#include <functional>

class QObject;

// The connection and query of one background call: a fresh connection prepared
// from the template (its errors go to the log and are marked handled), used for
// one operation and freed with the task.
class TaskQuery {
public:
    TaskQuery();
    explicit TaskQuery(const db::ConnectionSettings &settings);
    // What TaskQuery() connects with, kept apart from the data module, which
    // the user-interface thread frees.
    static void SetTemplate(const db::ConnectionSettings &settings);
    TaskQuery(const TaskQuery &) = delete;
    TaskQuery &operator=(const TaskQuery &) = delete;

    db::Connection connection;
    db::Query query;

    // Binds :uid and :pid, the login the call is made for.
    void bindLogin(int uid, const QString &pid);

    // The message of the last failure on this connection (logged already), for
    // the calls that tell the user why they failed.
    const QString &lastError() const { return m_lastError; }

    // From here on a failure of this connection, once logged, is raised as
    // db::DbError with the server's error number instead of ending quietly: for
    // the calls that tell a refusal the server put in words from other failures.
    void RaiseFailures();
    // Whether a db::DbError of this connection comes from its error event, which
    // has logged it.
    bool raisesFailures() const { return m_raising; }
    // From here on a failure of this connection goes to `log` instead of the
    // program's log, for a call that decides itself which failures earn a line.
    // Before RaiseFailures, which keeps what this sets up.
    void LogFailuresWith(std::function<void(const QString &message)> log);
    // Logs a failure of this connection where its failures go.
    void log(const QString &message) const;
    // The server's own words when `error` is a refusal raised by a procedure
    // (SIGNAL), empty for any other failure (no connection, a lost session...).
    static QString Refusal(const db::DbError &error);

    // A background call of one statement: `statement` sets, binds and runs it
    // on a fresh task connection in the thread pool; then `step`, when given,
    // runs on the thread of `context` (unless that is gone by then) with whether
    // the statement went through. Server errors reach the log through the
    // connection; other database errors are logged here. The task is recorded
    // in the main window's task list.
    static void Start(QObject *context, std::function<void(TaskQuery &)> statement,
                      std::function<void(bool done)> step = {});
    // The same, with the step told why the statement failed (empty when it went
    // through): the server's message, or the client's, as logged.
    static void Start(QObject *context, std::function<void(TaskQuery &)> statement,
                      std::function<void(bool done, const QString &failure)> step);

private:
    QString m_lastError;
    bool m_raising = false;
    std::function<void(const QString &)> m_log;
};
