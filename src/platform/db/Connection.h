#pragma once

#include "platform/db/ConnectionSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

struct st_mysql;

namespace db {

// One connection to the server. It connects on first use, always speaks utf8mb4
// and gives up after the time-outs of its settings. Not shared between threads.
class Connection {
public:
    // Receives every failure of this connection. Setting `fail` to false marks the
    // error as handled: the statement is then abandoned with SilentAbort instead
    // of raising DbError.
    using ErrorHook = std::function<void(const QString &message, bool &fail)>;

    explicit Connection(ConnectionSettings settings = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const ConnectionSettings &settings() const { return m_settings; }
    // Changing the settings closes an open session; the next statement reconnects.
    void setSettings(const ConnectionSettings &settings);

    void setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }
    const ErrorHook &errorHook() const { return m_errorHook; }
    bool hasErrorHook() const { return bool(m_errorHook); }

    bool isConnected() const { return m_mysql != nullptr; }
    void close();

    // An open session: its number, and the random key whose hash names the
    // lock the session took as it opened. Only this client knows the key, so
    // only this client can have the server end the session.
    struct Session {
        unsigned long id = 0;
        QByteArray key;
    };
    // From any thread: the statement this connection waits on ends now with a
    // lost connection, and the connection opens no session again. Returns the
    // session it left, for the server to end what it runs; none (id 0) when
    // no session was open.
    Session interrupt();

    // The live handle, connecting first when needed. Throws as `fail` says.
    st_mysql *handle();

    // Reports a failure through the hook and throws DbError or SilentAbort.
    [[noreturn]] void raise(const QString &message, unsigned int code = 0);
    // The message of the last failure raised; empty while none was.
    const QString &lastError() const { return m_lastError; }
    // Its error number; 0 while none was, or when it had none.
    unsigned int lastErrorCode() const { return m_lastErrorCode; }

private:
    ConnectionSettings m_settings;
    ErrorHook m_errorHook;
    st_mysql *m_mysql = nullptr;
    QString m_lastError;
    // Guards what interrupt() on another thread touches: the session's socket
    // (a copy of the library's descriptor), its name and whether it may open,
    // and while it opens, the descriptor that wakes its waits.
    std::mutex m_sessionLock;
    int m_socket = -1;
    int m_wake = -1;
    Session m_session;
    bool m_interrupted = false;
    unsigned int m_lastErrorCode = 0;
};

} // namespace db
