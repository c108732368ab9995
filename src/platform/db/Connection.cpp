#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/HostLookup.h"

#include <errmsg.h>
#include <mysql.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace db {

namespace {

QString interruptedText()
{
    return QStringLiteral("Соединение прервано: программа завершается");
}

// A key nobody else can guess, and the statement that claims its lock: the
// server ends a session on request only for the key of the lock it holds.
QByteArray sessionKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    return key.toHex();
}

QByteArray claimCommand(const QByteArray &key)
{
    return "@velmo_claim = GET_LOCK('velmo-" +
           QCryptographicHash::hash(key, QCryptographicHash::Sha224).toHex() + "', 0)";
}

// A server that refuses user-level locks (a cluster node of some releases)
// still serves the program; its sessions then cannot be ended on request.
std::atomic<bool> claimsRefused{false};

// The descriptor interrupt() signals for the connection this thread is
// opening; -1 while it opens none.
thread_local int openingWake = -1;

// The library's every wait for its socket. While a connection opens, the
// server may take the connection and never greet (a stopped process, a frozen
// machine): the wait also ends, failed, when interrupt() signals, instead of
// at the connect time-out.
int waitForSocket(my_socket socket, my_bool isRead, int timeoutMs)
{
    pollfd waits[2] = {{socket, short(isRead ? POLLIN : POLLOUT), 0}, {openingWake, POLLIN, 0}};
    const nfds_t count = openingWake >= 0 ? 2 : 1;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs > 0)
            left = int(std::max<qint64>(
                0, std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count()));
        const int ready = ::poll(waits, count, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && count == 2 && waits[1].revents != 0) {
            errno = ECONNABORTED;
            return -1;
        }
        return ready;
    }
}

// Run by the library as soon as the session is open, in one statement: the
// session's time zone and the claim of its key. Only an offset the server takes
// (-12:59 to +13:00) is used, and nothing else reaches the statement text; any
// other keeps the server's zone rather than fail.
QByteArray initCommandFor(const QString &timeZone, const QByteArray &key)
{
    static const QRegularExpression offset(
        QStringLiteral("^(\\+((0\\d|1[0-2]):[0-5]\\d|13:00)|-(0\\d|1[0-2]):[0-5]\\d)$"));
    QByteArrayList assignments;
    if (offset.match(timeZone).hasMatch())
        assignments << "time_zone = '" + timeZone.toLatin1() + "'";
    if (!key.isEmpty())
        assignments << claimCommand(key);
    return assignments.isEmpty() ? QByteArray() : "SET " + assignments.join(", ");
}

// A handle with every option of a connection made with `settings`; null when
// out of memory.
MYSQL *prepared(const ConnectionSettings &settings, const QByteArray &initCommand)
{
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        return nullptr;
    const unsigned int connectTimeout = unsigned(qMax(1, settings.connectTimeoutSeconds));
    const unsigned int readTimeout = unsigned(qMax(1, settings.readTimeoutSeconds));
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Only TCP: a server name must never silently turn into a local socket.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    if (!initCommand.isEmpty())
        mysql_options(mysql, MYSQL_INIT_COMMAND, initCommand.constData());
    mysql_optionsv(mysql, MARIADB_OPT_IO_WAIT, &waitForSocket);
    return mysql;
}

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
    MYSQL *mysql = nullptr;
    int socket = -1;
    {
        std::lock_guard lock(m_sessionLock);
        std::swap(mysql, m_mysql);
        std::swap(socket, m_socket);
        m_session = {};
    }
    if (mysql)
        mysql_close(mysql);
    if (socket >= 0)
        ::close(socket);
}

Connection::Session Connection::interrupt()
{
    std::lock_guard lock(m_sessionLock);
    m_interrupted = true;
    // Shutting the socket down wakes the thread blocked on it; the descriptor
    // is our own copy, so it cannot be another file's by now.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    if (m_wake >= 0)
        ::eventfd_write(m_wake, 1);
    return m_session;
}

st_mysql *Connection::handle()
{
    if (m_mysql)
        return m_mysql;

    const QByteArray key = claimsRefused.load() ? QByteArray() : sessionKey();
    const QByteArray initCommand = initCommandFor(m_settings.timeZone, key);
    const QByteArray user = m_settings.username.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool interrupted = false;
    {
        std::lock_guard lock(m_sessionLock);
        interrupted = m_interrupted;
        if (!interrupted)
            m_wake = wake;
    }
    openingWake = interrupted ? -1 : wake;
    MYSQL *mysql = nullptr;
    QString message;
    unsigned int code = 0;
    if (!interrupted) {
        // The library would look the name up where nothing can end the wait;
        // it is given the addresses instead, and tries them in their order as
        // it would have.
        const HostLookup::Found found = HostLookup::addresses(m_settings.server, wake);
        if (found.failure != 0) {
            code = CR_UNKNOWN_HOST;
            // In the library's own words.
            message = QStringLiteral("Unknown server host '%1' (%2)")
                          .arg(m_settings.server)
                          .arg(found.failure);
        }
        for (const QByteArray &address : found.addresses) {
            mysql = prepared(m_settings, initCommand);
            if (!mysql) {
                message = QStringLiteral("Out of memory while creating a connection");
                code = 0;
                break;
            }
            if (mysql_real_connect(mysql, address.constData(), user.constData(),
                                   password.constData(), database.constData(),
                                   unsigned(m_settings.port), nullptr,
                                   CLIENT_MULTI_RESULTS | CLIENT_PS_MULTI_RESULTS))
                break;
            message = QString::fromUtf8(mysql_error(mysql));
            code = mysql_errno(mysql);
            mysql_close(mysql);
            mysql = nullptr;
            // The next address only when no server took this connection.
            if (code != CR_CONNECTION_ERROR && code != CR_CONN_HOST_ERROR)
                break;
            std::lock_guard lock(m_sessionLock);
            if (m_interrupted)
                break;
        }
    }
    openingWake = -1;
    {
        std::lock_guard lock(m_sessionLock);
        m_wake = -1;
        interrupted = m_interrupted;
    }
    if (wake >= 0)
        ::close(wake);
    if (!mysql) {
        if (interrupted)
            raise(interruptedText());
        // ER_NOT_SUPPORTED_YET: the claim was refused, not the login.
        if (code == 1235 && !key.isEmpty()) {
            claimsRefused.store(true);
            return handle();
        }
        raise(message, code);
    }
    // The library closes its own descriptor when a read fails: interrupt()
    // shuts down a copy, which stays this session's socket until close().
    const int socket = ::fcntl(mysql_get_socket(mysql), F_DUPFD_CLOEXEC, 0);
    {
        std::lock_guard lock(m_sessionLock);
        if (!m_interrupted) {
            m_mysql = mysql;
            m_socket = socket;
            m_session = {mysql_thread_id(mysql), key};
            return m_mysql;
        }
    }
    if (socket >= 0)
        ::close(socket);
    // Interrupted while it connected.
    mysql_close(mysql);
    raise(interruptedText());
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
