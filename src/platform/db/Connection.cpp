#include "platform/db/Connection.h"

#include "platform/db/DbError.h"

#include <mysql.h>

#include <QRegularExpression>

#include <mutex>

namespace db {

namespace {

void initLibrary()
{
    // The client library's global state must be set up once, before any thread
    // opens a connection of its own.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

} // namespace

Connection::Connection(ConnectionSettings settings) : m_settings(std::move(settings))
{
    initLibrary();
}

Connection::~Connection()
{
    close();
}

void Connection::setSettings(const ConnectionSettings &settings)
{
    if (settings == m_settings)
        return;
    close();
    m_settings = settings;
}

void Connection::close()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

st_mysql *Connection::handle()
{
    if (m_mysql)
        return m_mysql;

    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        raise(QStringLiteral("Out of memory while creating a connection"));

    const unsigned int connectTimeout = unsigned(qMax(1, m_settings.connectTimeoutSeconds));
    const unsigned int readTimeout = unsigned(qMax(1, m_settings.readTimeoutSeconds));
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Only TCP: a server name must never silently turn into a local socket.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    // Run by the library as soon as the session is open. Only an offset the
    // server takes (-12:59 to +13:00) is used, and nothing else reaches the
    // statement text; any other keeps the server's zone rather than fail.
    static const QRegularExpression offset(
        QStringLiteral("^(\\+((0\\d|1[0-2]):[0-5]\\d|13:00)|-(0\\d|1[0-2]):[0-5]\\d)$"));
    const QByteArray zoneCommand =
        offset.match(m_settings.timeZone).hasMatch()
            ? QByteArray("SET time_zone = '") + m_settings.timeZone.toLatin1() + "'"
            : QByteArray();
    if (!zoneCommand.isEmpty())
        mysql_options(mysql, MYSQL_INIT_COMMAND, zoneCommand.constData());

    const QByteArray host = m_settings.server.toUtf8();
    const QByteArray user = m_settings.username.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    if (!mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                            database.constData(), unsigned(m_settings.port), nullptr,
                            CLIENT_MULTI_RESULTS | CLIENT_PS_MULTI_RESULTS)) {
        const QString message = QString::fromUtf8(mysql_error(mysql));
        const unsigned int code = mysql_errno(mysql);
        mysql_close(mysql);
        raise(message, code);
    }
    m_mysql = mysql;
    return m_mysql;
}

void Connection::raise(const QString &message, unsigned int code)
{
    m_lastError = message;
    m_lastErrorCode = code;
    bool fail = true;
    if (m_errorHook)
        m_errorHook(message, fail);
    if (!fail)
        throw SilentAbort();
    throw DbError(message, code);
}

} // namespace db
