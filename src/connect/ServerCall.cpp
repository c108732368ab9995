#include "connect/ServerCall.h"

#include "connect/TfrmConnect.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <climits>
#include <thread>

namespace {

// On a session of its own: what the sessions the program leaves have sent
// would otherwise run on, a write among them, once the server gets to it.
void endSessions(db::Connection &connection, const QList<db::Connection::Session> &sessions)
{
    db::Query query(connection);
    for (const db::Connection::Session &session : sessions) {
        // Without a key the session took no lock: nothing can end it.
        if (session.id > unsigned(INT_MAX) || session.key.isEmpty())
            continue;
        try {
            query.setSQL(QStringLiteral("CALL session_end(:session,:key);"));
            query.bindInteger(QStringLiteral("session"), int(session.id));
            query.bindString(QStringLiteral("key"), QString::fromLatin1(session.key));
            query.execute();
        } catch (...) {
            // The connection's error event has logged it; without a connection
            // the rest would fail alike.
            if (!connection.isConnected())
                return;
        }
    }
}

} // namespace

db::ConnectionSettings ServerCall::TaskSettings()
{
    return frmConnect ? frmConnect->TaskSettings() : db::ConnectionSettings();
}

void ServerCall::LogUnlogged(const TaskQuery &task, const db::DbError &error)
{
    if (!task.raisesFailures())
        task.log(error.message());
}

QString ServerCall::EndingText()
{
    return QStringLiteral("Программа завершается: обращение к серверу не отправлено");
}

void ServerCall::EndWaitingCalls()
{
    const QList<db::Connection::Session> sessions = TaskQuery::InterruptAll();
    if (sessions.isEmpty())
        return;
    db::ConnectionSettings settings = TaskSettings();
    settings.connectTimeoutSeconds = 1;
    settings.readTimeoutSeconds = 1;
    db::Connection connection;
    TfrmConnect::SetupConnection(connection, settings);
    std::atomic<bool> done{false};
    std::thread killer([&] {
        endSessions(connection, sessions);
        done.store(true);
    });
    // The user is waiting for the program to go: a server that answers ends
    // the sessions within moments, and one that does not (a frozen machine
    // takes the connection and never greets) is given up on well before the
    // connection's own time-outs.
    QElapsedTimer waited;
    waited.start();
    bool givenUp = false;
    // The calls interrupted hand their failures over meanwhile.
    QTimer look;
    look.start(10);
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!givenUp && waited.elapsed() >= 500) {
            connection.interrupt();
            givenUp = true;
        }
    }
    killer.join();
}
