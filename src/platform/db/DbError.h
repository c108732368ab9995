#pragma once

#include <QString>

#include <stdexcept>

namespace db {

// A statement or connection failure that nobody marked as handled.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message, unsigned int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
    {
    }
    const QString &message() const { return m_message; }
    unsigned int code() const { return m_code; }

private:
    QString m_message;
    unsigned int m_code;
};

// Thrown after the error hook marked a failure as handled: the statement is
// abandoned and the stack unwinds quietly to the nearest handler.
class SilentAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace db
