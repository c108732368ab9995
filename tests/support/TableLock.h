#pragma once

#include <QProcess>
#include <QString>

class TestDatabase;

// Tables of a test database held locked by a session of their own, as a busy
// server holds them: every statement that writes them waits until the lock
// goes, which is at release() or after `seconds` at the latest (so that a
// program that waits for the statement on its only thread is not held for
// good).
class TableLock {
public:
    // `tables` as LOCK TABLES takes them, for example "kinds WRITE".
    TableLock(const TestDatabase &db, const QString &tables, int seconds = 5);
    ~TableLock();
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    // Waits until the lock is held; false when it could not be taken.
    bool isHeld();
    void release();

private:
    const TestDatabase &m_db;
    QProcess m_session;
    QString m_connection; // the session's connection id, once known
};
