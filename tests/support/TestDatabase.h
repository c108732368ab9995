#pragma once

#include "platform/db/ConnectionSettings.h"

#include <QString>

class QProcess;

// A database of its own for one test executable, made from server/*.sql on the
// private test server that scripts/test starts. Dropped again when destroyed.
class TestDatabase {
public:
    enum Content { Empty, Server, Demo };
    explicit TestDatabase(Content content = Server);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }

    // The account the program uses: EXECUTE on procedures, next to no table rights.
    db::ConnectionSettings client() const;
    // An account with every right, for arranging and checking data.
    db::ConnectionSettings admin() const;

    // Runs SQL text as the administrator (statements separated by ";").
    bool exec(const QString &sql, QString *output = nullptr) const;
    // The output of a query as the administrator, outer blanks trimmed.
    QString scalar(const QString &sql) const;
    // Starts the command-line client on this database as the administrator;
    // it reads statements from its standard input.
    void startSession(QProcess &process) const;
    // Runs fixture SQL (tables and stand-in procedures) as the administrator and
    // lets the client account execute every procedure of this database.
    bool loadFixture(const QString &sql) const;
    // Puts `prologue` (declarations and statements) in front of the real
    // procedure `name`: the procedure goes on as it is under `name`_real, and
    // `name` runs the prologue first, then calls it with its own arguments. A
    // slow or refusing server around the real thing.
    bool wrapProcedure(const QString &name, const QString &prologue) const;

private:
    bool m_ready = false;
    QString m_error;
    QString m_name;
};
