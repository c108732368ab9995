#pragma once

#include <QString>

namespace db {

// What a connection needs to reach the directory server. The template connection
// is one of these; every task connection starts from a copy.
struct ConnectionSettings {
    QString provider = QStringLiteral("mySQL");
    QString server;
    int port = 3306;
    QString database;
    QString username;
    QString password;
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 60;
    // Session time zone as a UTC offset ("+03:00"), set on every connect;
    // empty leaves the server's own.
    QString timeZone;

    bool operator==(const ConnectionSettings &) const = default;
};

} // namespace db
