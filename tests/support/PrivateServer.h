#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A MariaDB server of one test executable's own, made by scripts/db under an
// instance of its own, for the tests that stop the server's process: stopping
// the shared test server would freeze every test that runs at the same time.
// Making it takes a while (a fresh server). It is stopped and its folder
// deleted when this goes; should the test process die first, a watchdog
// process does that, continuing a stopped server first.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool isReady() const { return m_pid > 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    // Test databases (TestDatabase) made from now on in this process are made
    // on this server.
    void useForTestDatabases() const;

    // The server's process stopped as a frozen machine's is: the system still
    // takes connections for it, and it answers none. False when it could not
    // be stopped.
    bool stopProcess();
    // Goes on where it stopped; nothing when it runs.
    void continueProcess();

private:
    // Whether the pid read at the start still names the server: once the
    // server has gone, it may name any other process.
    bool isServer() const;
    bool runScript(const QStringList &arguments, QString *output = nullptr);

    QString m_instance;
    QString m_folder;
    QList<QPair<QString, QString>> m_environment; // what scripts/db env prints
    qint64 m_pid = 0;
    int m_port = 0;
    QString m_error;
};
