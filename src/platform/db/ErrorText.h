#pragma once

#include <QString>

// What the user reads about a failure of the server or of the way to it. The
// client library words the common failures in English and in its own terms;
// those get a short Russian text, the log keeps the library's. Every other
// failure is told in its own words: the procedures' refusals are Russian
// already.
namespace db::ErrorText {

// `code` is the client's or the server's error number, `message` its text.
QString shown(unsigned int code, const QString &message);

// Whether the failure says only that the server could not be reached or was
// lost on the way: the same statement may go through once the server answers
// again. A statement the server cut off or refused would fail the same way.
bool serverAway(unsigned int code);

} // namespace db::ErrorText
