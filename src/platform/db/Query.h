#pragma once

#include "platform/db/Connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <variant>

namespace db {

// One value of a result row. NULL reads as 0, empty text, an invalid (zero)
// date-time or an empty blob.
class Field {
public:
    using Storage = std::variant<std::monostate, qint64, double, QByteArray, QDateTime>;

    Field() = default;
    explicit Field(Storage value) : m_value(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // Text and numbers convert like the original components did; text that is not
    // a whole number raises DbError.
    int asInteger() const;
    qint64 asLargeInt() const;
    QString asString() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;

private:
    Storage m_value;
};

// SQL text with `:name` parameters, sent as a server-side prepared statement.
// Literals in the text (0, -1, quoted strings) stay as they are. Open() buffers
// every row of the first result set and drains all further results of a CALL,
// so the next statement can run on the same connection at once.
class Query {
public:
    explicit Query(Connection &connection);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Replacing the text closes the previous result and forgets all bindings.
    void setSQL(const QString &sql);
    const QString &sql() const { return m_sql; }
    QStringList parameterNames() const { return m_paramNames; }

    void bindString(const QString &name, const QString &value);
    void bindInteger(const QString &name, int value);
    void bindDateTime(const QString &name, const QDateTime &value);
    void bindBlob(const QString &name, const QByteArray &value);

    void open();    // runs the statement and reads its rows
    void execute(); // runs the statement; rows, if any, are discarded
    void close();   // forgets the result

    bool isActive() const { return m_active; }
    int recordCount() const { return int(m_rows.size()); }
    int fieldCount() const { return int(m_columns.size()); }
    QStringList fieldNames() const { return m_columns; }
    void first();
    void next();
    void last();
    bool eof() const; // past the last row, or no rows
    int recNo() const { return m_cursor; }

    bool hasField(const QString &name) const;
    // Fields of the current row. An unknown name or position raises DbError.
    const Field &fieldByName(const QString &name) const;
    const Field &field(int index) const;

private:
    struct Param;
    // Sends the statement, again after a short random pause while it fails with a
    // deadlock or a lock wait time-out (the server rolled it back), up to a few
    // times; then any failure is raised through the connection.
    void run(bool keepRows);
    // One send: prepare, bind, execute, read. Throws on failure, raises nothing.
    void send(st_mysql *mysql, bool keepRows);
    Param &param(const QString &name);

    Connection &m_connection;
    QString m_sql;
    QByteArray m_preparedText;
    QStringList m_paramNames; // one entry per placeholder, in text order
    QHash<QString, Param *> m_params;
    QVector<Param *> m_paramStorage;
    QStringList m_columns;
    QHash<QString, int> m_columnIndex; // lower-case name -> position
    QVector<QVector<Field>> m_rows;
    int m_cursor = 0;
    bool m_active = false;
};

// Splits `:name` placeholders out of SQL text: returns the text with `?` in their
// place and fills `names` in order. Quoted strings, quoted names and comments are
// left alone; `::` is not a placeholder.
QString parseParameters(const QString &sql, QStringList &names);

} // namespace db
