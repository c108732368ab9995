#include "support/ServerRelay.h"

#include <QTcpSocket>

ServerRelay::ServerRelay(const db::ConnectionSettings &server) : m_server(server)
{
    listen(QHostAddress::LocalHost);
}

db::ConnectionSettings ServerRelay::settings() const
{
    db::ConnectionSettings s = m_server;
    s.server = QStringLiteral("127.0.0.1");
    s.port = serverPort();
    return s;
}

void ServerRelay::setUp(bool up)
{
    m_up = up;
    if (up)
        return;
    for (const QPointer<QTcpSocket> &client : std::as_const(m_clients)) {
        if (client)
            client->abort();
    }
    m_clients.clear();
}

void ServerRelay::incomingConnection(qintptr descriptor)
{
    auto *client = new QTcpSocket(this);
    client->setSocketDescriptor(descriptor);
    if (!m_up) {
        client->abort();
        client->deleteLater();
        return;
    }
    m_clients.removeAll(nullptr);
    m_clients << client;
    auto *server = new QTcpSocket(client);
    // The server speaks first, so nothing the client sends can come before
    // the relay's own connection stands; what does is passed on then.
    const auto pass = [client, server] {
        if (server->state() == QAbstractSocket::ConnectedState)
            server->write(client->readAll());
    };
    connect(server, &QTcpSocket::connected, client, pass);
    connect(client, &QTcpSocket::readyRead, server, pass);
    connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(server, &QTcpSocket::errorOccurred, client, &QTcpSocket::abort);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::errorOccurred, client, &QObject::deleteLater);
    server->connectToHost(m_server.server, quint16(m_server.port));
}
