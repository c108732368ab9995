#pragma once

#include <QByteArray>
#include <QString>

// One HTTP or HTTPS GET, blocking the calling thread (run it on a worker). The
// server's certificate and host name are checked against the system's trusted
// roots; a refused certificate is a failed fetch like any other.
namespace HttpFetch {

struct Options {
    QString userAgent;
    // Longest wait for the connection.
    int connectTimeoutMs = 4000;
    // Longest the whole fetch may take, connection included: a server that
    // sends a byte now and then must not hold the caller for longer.
    int totalTimeoutMs = 4000;
    // A longer answer fails the fetch, whether announced or only sent.
    qint64 maxBytes = 64 * 1024;
};

struct Result {
    // The answer was received whole. An HTTP error status still counts: its body
    // is the answer.
    bool success = false;
    int status = 0;
    QByteArray body;
    QString error;
};

Result get(const QString &url, const Options &options);

// Ends every fetch under way at once, failed, and fails every later one before
// it sends anything: the program is ending and waits for its fetches.
void abortAll();
// Fetches work again: a main window made after another one has closed is a
// program of its own.
void startAgain();

// Trusts the certificates in this PEM file instead of the system's roots, for
// every later fetch; an empty path goes back to the system's roots. Only tests
// call it, to trust a certificate authority of their own: trust is never taken
// from the environment or from settings a user can change.
void setCaBundle(const QString &pemFile);

} // namespace HttpFetch
