#pragma once

#include "platform/NameValueList.h"

#include <QString>

// Where a connection preset ("velmo.ini") is found from the one address a user
// types, and what the preset says about the server.
namespace Preset {

// Dotted text of a number: the lowest three bytes make the last three parts, and
// everything from bit 24 up makes the first, so it may pass 255.
QString IntToIP(qint64 value);

// A whole 64-bit number: optional sign, then decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X".
bool parseWholeNumber(const QString &text, qint64 &value);

struct Location {
    QString address; // empty when nothing was typed
    bool isPath = false;
};

// The preset's address for what was typed: a number becomes a dotted address;
// a drive letter or a leading "\" or "/" makes a path, anything else a URL with
// "https://" unless it names "http:" or "https:"; "velmo.ini" is appended when the
// address does not name it yet.
Location locate(const QString &typed);

struct Server {
    QString server;
    int port = 3306;
    QString database;
    QString username;
    QString password;
};

// The server keys of a preset, trimmed; the port is 3306 when it is missing or
// not a whole number.
Server read(const NameValueList &preset);

} // namespace Preset
