#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QSet>
#include <QUdpSocket>
#include <QtEndian>

// The name server of this host's own network that with-own-name-server points
// the lookups at. It answers the names it is given, and takes every other
// question without ever answering, as a name server out of reach does (a
// laptop off the company network).
class OwnNameServer : public QUdpSocket {
public:
    OwnNameServer()
    {
        bind(QHostAddress::LocalHost, 53);
        connect(this, &QUdpSocket::readyRead, this, [this] {
            while (hasPendingDatagrams())
                reply(receiveDatagram());
        });
    }

    bool isListening() const { return state() == QAbstractSocket::BoundState; }
    bool wasAsked(const QByteArray &name) const { return m_asked.contains(name); }
    // `name` has these addresses, in this order.
    void answer(const QByteArray &name, const QList<QHostAddress> &addresses)
    {
        m_answers.insert(name, addresses);
    }

private:
    void reply(const QNetworkDatagram &question)
    {
        // A question: a 12-byte header, then the name as length-prefixed
        // labels, its type and its class.
        const QByteArray packet = question.data();
        QByteArrayList labels;
        qsizetype at = 12;
        while (at < packet.size() && packet.at(at) != 0) {
            const qsizetype length = quint8(packet.at(at));
            labels << packet.mid(at + 1, length);
            at += 1 + length;
        }
        const QByteArray name = labels.join('.');
        m_asked << name;
        const qsizetype questionEnd = at + 1 + 4;
        if (!m_answers.contains(name) || questionEnd > packet.size())
            return;
        constexpr quint16 kA = 1;
        constexpr quint16 kAAAA = 28;
        const quint16 type = qFromBigEndian<quint16>(packet.constData() + at + 1);
        QByteArray records;
        quint16 count = 0;
        for (const QHostAddress &address : m_answers.value(name)) {
            QByteArray data;
            if (type == kA && address.protocol() == QAbstractSocket::IPv4Protocol) {
                const quint32 v4 = qToBigEndian(address.toIPv4Address());
                data = QByteArray(reinterpret_cast<const char *>(&v4), 4);
            } else if (type == kAAAA && address.protocol() == QAbstractSocket::IPv6Protocol) {
                const Q_IPV6ADDR v6 = address.toIPv6Address();
                data = QByteArray(reinterpret_cast<const char *>(v6.c), 16);
            } else {
                continue;
            }
            // The name by a pointer to the question's, the type, class IN, a
            // minute to live, the address.
            records += QByteArray::fromHex("c00c") + be16(type) + be16(1) + be16(0) + be16(60) +
                       be16(quint16(data.size())) + data;
            ++count;
        }
        // The question's number, "an answer, recursion available, no error",
        // one question, the records; then the question and the records.
        const QByteArray answer = packet.left(2) + QByteArray::fromHex("8180") + be16(1) +
                                  be16(count) + be16(0) + be16(0) +
                                  packet.mid(12, questionEnd - 12) + records;
        writeDatagram(answer, question.senderAddress(), quint16(question.senderPort()));
    }

    static QByteArray be16(quint16 value)
    {
        const quint16 big = qToBigEndian(value);
        return QByteArray(reinterpret_cast<const char *>(&big), 2);
    }

    QSet<QByteArray> m_asked;
    QHash<QByteArray, QList<QHostAddress>> m_answers;
};
