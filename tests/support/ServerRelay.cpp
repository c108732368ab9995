#include "support/ServerRelay.h"

#include <QTcpSocket>

#include <memory>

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

void ServerRelay::note(QByteArray &pending, const QByteArray &sent)
{
    // A packet is 3 bytes of payload length (least significant first), 1 of
    // sequence and the payload. A command opens its exchange at sequence 0;
    // COM_STMT_PREPARE (0x16) is followed by the statement's text. The
    // connections are neither encrypted nor compressed.
    pending += sent;
    while (pending.size() >= 4) {
        const qsizetype length = qsizetype(uchar(pending[0])) | qsizetype(uchar(pending[1])) << 8 |
                                 qsizetype(uchar(pending[2])) << 16;
        if (pending.size() < 4 + length)
            return;
        if (uchar(pending[3]) == 0 && length > 0 && uchar(pending[4]) == 0x16)
            m_prepared << QString::fromUtf8(pending.mid(5, length - 1));
        pending.remove(0, 4 + length);
    }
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
    auto pending = std::make_shared<QByteArray>();
    const auto pass = [this, client, server, pending] {
        if (server->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray sent = client->readAll();
        note(*pending, sent);
        server->write(sent);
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
