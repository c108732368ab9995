/*
 * Runs SQL with named parameters as server-side prepared statements and keeps the rows of the
 * first result set in memory for a cursor to walk. setSQL() turns each :name into ? and records
 * the names, and the bind calls fill one Param per name, ignoring case. open() and execute() go
 * through run(), which resends a statement that lost a lock race when it was sent alone. run()
 * calls send(), which binds, executes and copies every row into Fields. Failures reach the caller
 * through the connection's raise().
 */
#include "platform/db/Query.h"

#include "platform/db/DbError.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <QRandomGenerator>
#include <QThread>

#include <cstring>
#include <memory>

namespace db {

// ---------------------------------------------------------------- Field

int Field::asInteger() const
{
    // Reads through asLargeInt(), so text and doubles convert and date-times throw just as there,
    // before the cast to int.
    const qint64 value = asLargeInt();
    return int(value);
}

qint64 Field::asLargeInt() const
{
    if (const auto *i = std::get_if<qint64>(&m_value))
        return *i;
    // Doubles round to the nearest integer, so 2.5 gives 3.
    if (const auto *d = std::get_if<double>(&m_value))
        return qRound64(*d);
    if (const auto *bytes = std::get_if<QByteArray>(&m_value)) {
        bool ok = false;
        // Surrounding spaces are dropped first, so " 42 " reads as 42, while other non-digit text,
        // empty text included, throws.
        const qint64 value = bytes->trimmed().toLongLong(&ok);
        if (!ok)
            throw DbError(
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(*bytes)));
        return value;
    }
    if (std::holds_alternative<QDateTime>(m_value))
        throw DbError(QStringLiteral("A date-time value cannot be read as an integer"));
    // A value of none of these kinds, such as a null field, reads as 0.
    return 0;
}

QString Field::asString() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&m_value))
        return QString::fromUtf8(*bytes);
    if (const auto *i = std::get_if<qint64>(&m_value))
        return QString::number(*i);
    if (const auto *d = std::get_if<double>(&m_value))
        return QString::number(*d);
    if (const auto *dt = std::get_if<QDateTime>(&m_value))
        return dt->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return {};
}

QDateTime Field::asDateTime() const
{
    if (const auto *dt = std::get_if<QDateTime>(&m_value))
        return *dt;
    if (const auto *bytes = std::get_if<QByteArray>(&m_value)) {
        const QString text = QString::fromUtf8(*bytes).trimmed();
        // ISO text is tried first, then the space-separated form. Text that fits neither throws,
        // but empty text gives an invalid date-time.
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!dt.isValid() && !text.isEmpty())
            throw DbError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return dt;
    }
    if (isNull())
        return {};
    throw DbError(QStringLiteral("A number cannot be read as a date and time"));
}

QByteArray Field::asBytes() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&m_value))
        return *bytes;
    if (isNull())
        return {};
    // Numbers and date-times become the UTF-8 of their asString() text.
    return asString().toUtf8();
}

// ---------------------------------------------------------------- parameters

QString parseParameters(const QString &sql, QStringList &names)
{
    // Rewrites :name placeholders as ? and records each name in order, repeats included, so
    // names[i] belongs to the i-th ?. For example, "WHERE a = :id AND b = ':x'" becomes "WHERE a =
    // ? AND b = ':x'" with names [id].
    names.clear();
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            // Copy a quoted string or name whole, honouring doubled quotes and
            // backslash escapes, so a ':' inside it never becomes a parameter.
            out += c;
            for (++i; i < n; ++i) {
                out += sql[i];
                // A backslash escapes the next character in quoted strings but not in backquoted
                // names. A doubled quote stays inside, so 'it''s' is copied whole.
                if (sql[i] == u'\\' && c != u'`' && i + 1 < n) {
                    out += sql[++i];
                } else if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c)
                        out += sql[++i];
                    else
                        break;
                }
            }
            continue;
        }
        // A -- or # comment is copied up to its newline but not including it, and the next pass
        // copies the newline as an ordinary character.
        if ((c == u'-' && i + 1 < n && sql[i + 1] == u'-') || c == u'#') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed block comment takes the rest of the text.
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        // A doubled colon passes through unchanged, so "a::b" yields no parameter named b.
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            names << sql.mid(i + 1, j - i - 1);
            out += u'?';
            // i lands on the name's last character, so the loop's ++i resumes right after it.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- Query

struct Query::Param {
    // send() reads only the member that kind names. Null is also what an invalid date-time binds
    // to.
    enum Kind { Null, Integer, String, DateTime, Blob } kind = Null;
    int integer = 0;
    QByteArray bytes;
    MYSQL_TIME time{};
};

namespace {

// These deleters let a unique_ptr free the statement or result on every exit, including the throws
// of failSend().
struct StmtCloser {
    void operator()(MYSQL_STMT *stmt) const { mysql_stmt_close(stmt); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

struct ResultCloser {
    void operator()(MYSQL_RES *res) const { mysql_free_result(res); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultCloser>;

bool isIntegerType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool isDateTimeType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_NEWDATE:
        return true;
    default:
        return false;
    }
}

// second_part holds microseconds, so 123456 becomes 123 ms, and toMysqlTime multiplies back to
// 123000.
QDateTime fromMysqlTime(const MYSQL_TIME &t)
{
    if (t.year == 0 && t.month == 0 && t.day == 0)
        return {}; // the zero date
    return QDateTime(QDate(int(t.year), int(t.month), int(t.day)),
                     QTime(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000)));
}

MYSQL_TIME toMysqlTime(const QDateTime &dt)
{
    MYSQL_TIME t{};
    const QDate d = dt.date();
    const QTime tm = dt.time();
    t.year = unsigned(d.year());
    t.month = unsigned(d.month());
    t.day = unsigned(d.day());
    t.hour = unsigned(tm.hour());
    t.minute = unsigned(tm.minute());
    t.second = unsigned(tm.second());
    t.second_part = (unsigned long)(tm.msec()) * 1000;
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
    return t;
}

} // namespace

Query::Query(Connection &connection) : m_connection(connection)
{
}

Query::~Query()
{
    // The Params are owned here, and m_params only points into them.
    qDeleteAll(m_paramStorage);
}

void Query::setSQL(const QString &sql)
{
    close();
    m_sql = sql;
    // New text drops earlier bindings and rows, since its parameter list may differ.
    m_preparedText = parseParameters(sql, m_paramNames).toUtf8();
    m_params.clear();
    qDeleteAll(m_paramStorage);
    m_paramStorage.clear();
}

Query::Param &Query::param(const QString &name)
{
    const QString key = name.toLower();
    bool known = false;
    // Names compare without case, so :ID in the text can be bound as "id". A name the text lacks
    // throws.
    for (const QString &n : std::as_const(m_paramNames))
        known = known || n.toLower() == key;
    if (!known)
        throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
    // Binding a name again overwrites the same Param, and a name written twice in the text gets
    // one value in both places.
    Param *&slot = m_params[key];
    if (!slot) {
        slot = new Param;
        m_paramStorage.append(slot);
    }
    return *slot;
}

void Query::bindString(const QString &name, const QString &value)
{
    Param &p = param(name);
    p.kind = Param::String;
    p.bytes = value.toUtf8();
}

void Query::bindInteger(const QString &name, int value)
{
    Param &p = param(name);
    p.kind = Param::Integer;
    p.integer = value;
}

void Query::bindDateTime(const QString &name, const QDateTime &value)
{
    Param &p = param(name);
    if (!value.isValid()) {
        p.kind = Param::Null;
        return;
    }
    p.kind = Param::DateTime;
    p.time = toMysqlTime(value);
}

void Query::bindBlob(const QString &name, const QByteArray &value)
{
    Param &p = param(name);
    p.kind = Param::Blob;
    p.bytes = value;
}

void Query::open()
{
    run(true);
}

void Query::execute()
{
    run(false);
}

void Query::close()
{
    m_active = false;
    m_columns.clear();
    m_columnIndex.clear();
    m_rows.clear();
    m_cursor = 0;
}

void Query::first()
{
    m_cursor = 0;
}

void Query::next()
{
    // next() stops one past the last row, where eof() is true and field() returns a null Field.
    if (m_cursor < m_rows.size())
        ++m_cursor;
}

void Query::last()
{
    // With no rows this leaves the cursor at 0, which is already eof.
    m_cursor = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1;
}

bool Query::eof() const
{
    return m_cursor >= m_rows.size();
}

bool Query::hasField(const QString &name) const
{
    return m_columnIndex.contains(name.toLower());
}

const Field &Query::fieldByName(const QString &name) const
{
    const auto it = m_columnIndex.constFind(name.toLower());
    if (it == m_columnIndex.cend())
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return field(*it);
}

const Field &Query::field(int index) const
{
    // The index is checked against the columns even past the last row, and only then does eof()
    // give the shared null Field instead of throwing.
    if (index < 0 || index >= m_columns.size())
        throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    static const Field nullField;
    if (eof())
        return nullField;
    return m_rows[m_cursor][index];
}

namespace {

// A failed step of one send, with what the server or the library said; the
// statement is closed by then.
struct SendFailure {
    QString message;
    unsigned int code;
};

[[noreturn]] void failSend(MYSQL_STMT *stmt)
{
    throw SendFailure{QString::fromUtf8(mysql_stmt_error(stmt)), mysql_stmt_errno(stmt)};
}

// A deadlock, or a lock wait given up, rolled the statement back on the server:
// on a Galera cluster two nodes writing one row end that way, and a moment later
// the same statement goes through.
bool isTransientLockFailure(unsigned int code)
{
    return code == ER_LOCK_DEADLOCK || code == ER_LOCK_WAIT_TIMEOUT;
}

// The library's own failures (CR_ codes): the session is unusable after one.
bool isClientFailure(unsigned int code)
{
    return code >= 2000 && code < 3000;
}

constexpr int kLockRetries = 3;

// Random, so that the writers that collided do not collide again in step; and
// growing, so that a busy row gets more room each time.
unsigned long lockRetryDelayMs(int retry)
{
    // Retry 0 gives 25 to 74 ms, retry 1 gives 50 to 149 ms, and retry 2 gives 100 to 299 ms: base
    // plus a random share below twice base.
    const quint32 base = 25u << retry;
    return base + QRandomGenerator::global()->bounded(2 * base);
}

// True while the server status the library holds says a transaction is open.
bool inTransaction(MYSQL *mysql)
{
    unsigned int status = 0;
    mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status & SERVER_STATUS_IN_TRANS;
}

} // namespace

void Query::run(bool keepRows)
{
    for (int retry = 0;; ++retry) {
        // Each attempt starts from an empty result. handle() reconnects when an earlier client
        // failure closed the connection, and throws itself when it cannot.
        close();
        MYSQL *mysql = m_connection.handle();
        // A deadlock rolls back the whole transaction. When the session had one
        // open before this statement, sending the statement again would redo it
        // without the work that went before it; the caller has to start over.
        const bool sentAlone = !inTransaction(mysql);
        try {
            send(mysql, keepRows);
            return;
        } catch (const SendFailure &failure) {
            close();
            // After a client failure the connection is closed, so the next statement run through
            // it opens a new session.
            if (isClientFailure(failure.code))
                m_connection.close();
            else if (sentAlone && isTransientLockFailure(failure.code) && retry < kLockRetries) {
                // Reached only at retry 0, 1 and 2, so a statement is resent at most three times,
                // and the fourth lock failure in a row is raised.
                QThread::msleep(lockRetryDelayMs(retry));
                // After a cluster's certification conflict the session can go on
                // failing every write until it has run a statement that writes
                // nothing; the statement was sent alone, so nothing else is lost.
                if (mysql_query(mysql, "ROLLBACK") == 0)
                    continue;
                // A failed ROLLBACK falls through to raise the lock failure, closing the session
                // first when the library itself failed.
                if (isClientFailure(mysql_errno(mysql)))
                    m_connection.close();
            }
            // raise() never returns: it throws DbError, or SilentAbort when the error hook marked
            // the failure handled.
            m_connection.raise(failure.message, failure.code);
        }
    }
}

void Query::send(st_mysql *mysql, bool keepRows)
{
    StmtPtr stmt(mysql_stmt_init(mysql));
    if (!stmt)
        throw SendFailure{QString::fromUtf8(mysql_error(mysql)), mysql_errno(mysql)};
    MYSQL_STMT *raw = stmt.get();
    // The server prepares the text with ? placeholders built by setSQL().
    if (mysql_stmt_prepare(raw, m_preparedText.constData(), m_preparedText.size()))
        failSend(raw);

    const int count = int(m_paramNames.size());
    // The server's count of ? must equal the recorded names. A mismatch carries code 0, which is
    // neither a client nor a lock failure, so run() raises it at once.
    if (int(mysql_stmt_param_count(raw)) != count)
        throw SendFailure{QStringLiteral("Parameter count mismatch"), 0};

    // A parameter that nobody bound goes as NULL, like the original components.
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(count));
    // Each string bind points at its entry in lengths, and every bind buffer points straight into
    // the Params, so both must stay unchanged until execute.
    std::vector<unsigned long> lengths(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        MYSQL_BIND &b = binds[size_t(i)];
        std::memset(&b, 0, sizeof b);
        const Param *p = m_params.value(m_paramNames[i].toLower());
        if (!p || p->kind == Param::Null) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        switch (p->kind) {
        case Param::Integer:
            b.buffer_type = MYSQL_TYPE_LONG;
            b.buffer = const_cast<int *>(&p->integer);
            break;
        case Param::String:
        case Param::Blob:
            b.buffer_type = p->kind == Param::String ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
            b.buffer = const_cast<char *>(p->bytes.constData());
            lengths[size_t(i)] = (unsigned long)p->bytes.size();
            b.buffer_length = lengths[size_t(i)];
            b.length = &lengths[size_t(i)];
            break;
        case Param::DateTime:
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = const_cast<MYSQL_TIME *>(&p->time);
            break;
        case Param::Null:
            break;
        }
    }
    if (count > 0 && mysql_stmt_bind_param(raw, binds.data()))
        failSend(raw);
    const my_bool updateMaxLength = 1;
    // Makes store_result record each column's longest value in max_length, which sizes the byte
    // buffers below.
    mysql_stmt_attr_set(raw, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
    if (mysql_stmt_execute(raw))
        failSend(raw);

    bool haveRows = false;
    // A call can yield several result sets, such as a procedure's rows and then its status. Each
    // one is stored and freed so the next can be reached, but only the first with columns is kept,
    // and only by open().
    for (;;) {
        if (mysql_stmt_field_count(raw) > 0) {
            if (mysql_stmt_store_result(raw))
                failSend(raw);
            if (keepRows && !haveRows) {
                haveRows = true;
                ResultPtr meta(mysql_stmt_result_metadata(raw));
                const int columns = meta ? int(mysql_num_fields(meta.get())) : 0;
                MYSQL_FIELD *fields = meta ? mysql_fetch_fields(meta.get()) : nullptr;
                std::vector<MYSQL_BIND> out(static_cast<size_t>(columns));
                std::vector<unsigned long> outLengths(static_cast<size_t>(columns));
                std::vector<my_bool> outNulls(static_cast<size_t>(columns));
                std::vector<QByteArray> buffers(static_cast<size_t>(columns));
                std::vector<qint64> ints(static_cast<size_t>(columns));
                std::vector<double> doubles(static_cast<size_t>(columns));
                std::vector<MYSQL_TIME> times(static_cast<size_t>(columns));
                enum Kind { KInt, KDouble, KTime, KBytes };
                std::vector<Kind> kinds(static_cast<size_t>(columns));
                for (int c = 0; c < columns; ++c) {
                    const MYSQL_FIELD &f = fields[c];
                    m_columns << QString::fromUtf8(f.name);
                    // Column names are looked up without case, and when two share a name the later
                    // index wins.
                    m_columnIndex.insert(m_columns.last().toLower(), c);
                    MYSQL_BIND &b = out[size_t(c)];
                    std::memset(&b, 0, sizeof b);
                    b.length = &outLengths[size_t(c)];
                    b.is_null = &outNulls[size_t(c)];
                    // Every integer type, YEAR included, is fetched as 64-bit with the column's
                    // signedness. Floats come as double and dates as MYSQL_TIME, while every other
                    // type, decimals and text included, comes as raw bytes.
                    if (isIntegerType(f.type)) {
                        kinds[size_t(c)] = KInt;
                        b.buffer_type = MYSQL_TYPE_LONGLONG;
                        b.buffer = &ints[size_t(c)];
                        b.is_unsigned = (f.flags & UNSIGNED_FLAG) ? 1 : 0;
                    } else if (f.type == MYSQL_TYPE_FLOAT || f.type == MYSQL_TYPE_DOUBLE) {
                        kinds[size_t(c)] = KDouble;
                        b.buffer_type = MYSQL_TYPE_DOUBLE;
                        b.buffer = &doubles[size_t(c)];
                    } else if (isDateTimeType(f.type)) {
                        kinds[size_t(c)] = KTime;
                        b.buffer_type = MYSQL_TYPE_DATETIME;
                        b.buffer = &times[size_t(c)];
                    } else {
                        kinds[size_t(c)] = KBytes;
                        // At least one byte, so data() points at a real buffer even when every
                        // value is empty or null.
                        buffers[size_t(c)].resize(qMax<qsizetype>(1, qsizetype(f.max_length)));
                        b.buffer_type = MYSQL_TYPE_BLOB;
                        b.buffer = buffers[size_t(c)].data();
                        b.buffer_length = (unsigned long)buffers[size_t(c)].size();
                    }
                }
                if (columns > 0 && mysql_stmt_bind_result(raw, out.data()))
                    failSend(raw);
                // store_result already brought every row to the client, so the row count is known
                // before fetching.
                m_rows.reserve(qsizetype(mysql_stmt_num_rows(raw)));
                for (;;) {
                    const int rc = mysql_stmt_fetch(raw);
                    if (rc == MYSQL_NO_DATA)
                        break;
                    if (rc == 1)
                        failSend(raw);
                    QVector<Field> row;
                    row.reserve(columns);
                    for (int c = 0; c < columns; ++c) {
                        if (outNulls[size_t(c)]) {
                            row.append(Field());
                            continue;
                        }
                        switch (kinds[size_t(c)]) {
                        case KInt:
                            row.append(Field(ints[size_t(c)]));
                            break;
                        case KDouble:
                            row.append(Field(doubles[size_t(c)]));
                            break;
                        case KTime:
                            row.append(Field(fromMysqlTime(times[size_t(c)])));
                            break;
                        case KBytes:
                            // Only the reported length is copied, not the whole buffer sized for
                            // the longest value.
                            row.append(Field(QByteArray(buffers[size_t(c)].constData(),
                                                        qsizetype(outLengths[size_t(c)]))));
                            break;
                        }
                    }
                    m_rows.append(std::move(row));
                }
            }
            mysql_stmt_free_result(raw);
        }
        // mysql_stmt_next_result gives 0 when another result follows, -1 when none does, and above
        // 0 on failure.
        const int next = mysql_stmt_next_result(raw);
        if (next > 0)
            failSend(raw);
        if (next != 0)
            break;
    }
    // Only a fully read statement becomes active, with the cursor on its first row.
    m_active = true;
    m_cursor = 0;
}

} // namespace db
