#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"

#include <QList>
#include <QString>

// The connection and query of one background call: a fresh connection made
// with the template's settings (its errors go to the log and are marked handled), used for
// one operation and freed with the task.
class TaskQuery {
public:
    // `settings` are taken on the user-interface thread, where the data module
    // lives, when the call starts.
    explicit TaskQuery(const db::ConnectionSettings &settings);
    ~TaskQuery();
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

    // From any thread: every task connection, those opened later too once the
    // background tasks have stopped, gives up what it waits for and opens no
    // session again. Returns the sessions that were open: their statements may
    // still run on the server.
    static QList<db::Connection::Session> InterruptAll();

private:
    QString m_lastError;
    bool m_raising = false;
    std::function<void(const QString &)> m_log;
};
