#pragma once

// What every test of the server stands on: a database of its own for the test
// executable, loaded from server/*.sql on the private test server; statements
// sent the way the program sends them, as the client's own account; fixtures
// laid and results read with full rights. A test class takes it as a second
// base beside QObject and loads the database in initTestCase().

#include "support/ServerCall.h"
#include "support/TestDatabase.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class ServerFixture {
protected:
    std::unique_ptr<TestDatabase> m_db;

    // False when there is no test server or the server files did not load:
    // m_db->error() says why.
    bool loadDatabase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        return m_db->isReady();
    }

    // One statement as the client's account. open = read rows, else execute.
    ServerCall::Result run(const QString &sql, const QVariantMap &binds = {},
                           bool open = true) const
    {
        return ServerCall::run(m_db->client(), sql, binds, open);
    }

    // One value read with full rights, for checking what a call changed.
    QString value(const QString &sql) const
    {
        const ServerCall::Result r = ServerCall::run(m_db->admin(), sql);
        if (!r.ok)
            return QStringLiteral("error: ") + r.error;
        return r.count() ? ServerCall::asText(r.rows.at(0).at(0)) : QStringLiteral("no row");
    }

    // What a statement prints as root over the server's socket, a row a line:
    // for reading what the client's account may not, and for calls from a
    // host other than the client's ("localhost").
    QString rootValue(const QString &sql) const
    {
        QString out;
        if (!m_db->exec(QStringLiteral("SET NAMES utf8mb4;\n") + sql, &out))
            return QStringLiteral("error");
        return out.trimmed();
    }

    // Runs fixture SQL with full rights, texts in utf8mb4.
    bool arrange(const QString &sql) const
    {
        return sql.isEmpty() || m_db->exec(QStringLiteral("SET NAMES utf8mb4;\n") + sql);
    }
};
