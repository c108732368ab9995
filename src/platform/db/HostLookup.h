#pragma once

#include <QByteArrayList>
#include <QString>

namespace db {

// The addresses of the server's host. The system's lookup waits for a name
// server that does not answer for 10 s and more, and nothing can end that wait
// early: the lookup runs on a thread of its own, and a caller who stops
// waiting leaves it to end on its own.
namespace HostLookup {

struct Found {
    // Numeric addresses, in the order the system gives them; `host` itself
    // when it is one already or empty.
    QByteArrayList addresses;
    // The system's reason when there are none (getaddrinfo's code).
    int failure = 0;
    // The wait ended because `wake` was signalled.
    bool woken = false;
};

// Looks `host` up, waiting until the lookup ends or the eventfd `wake` (-1:
// none) is signalled.
Found addresses(const QString &host, int wake);

} // namespace HostLookup

} // namespace db
