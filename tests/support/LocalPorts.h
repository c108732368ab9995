#pragma once

#include <QTcpServer>

// Ports of this host for the tests of a server that is away.
namespace LocalPorts {

// A port where nothing listens.
inline quint16 closed()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace LocalPorts
