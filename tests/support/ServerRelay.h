#pragma once

#include "platform/db/ConnectionSettings.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A database server that goes away and comes back: a port of this host that
// passes each connection on to the real server while up, and ends it at once
// while down, as the host of a stopped server does. It runs on the test's
// thread, so it relays while the test waits processing events.
class ServerRelay : public QTcpServer {
public:
    // Down at first.
    explicit ServerRelay(const db::ConnectionSettings &server);

    // `server` of the constructor reached through this relay.
    db::ConnectionSettings settings() const;
    // Down also cuts the connections under way.
    void setUp(bool up);
    // The statement texts that clients had the server prepare through the
    // relay, oldest first, exactly as sent (placeholders as "?").
    QStringList prepared() const { return m_prepared; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Reads the client's packets out of what it sent; `pending` holds the
    // start of a packet that has not all come yet.
    void note(QByteArray &pending, const QByteArray &sent);

    db::ConnectionSettings m_server;
    QStringList m_prepared;
    bool m_up = false;
    QList<QPointer<QTcpSocket>> m_clients;
};
