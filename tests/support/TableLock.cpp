/*
 * Holds the lock through a command-line session that runs lock, id query, sleep and unlock as one
 * script. isHeld takes the printed connection id as proof that the lock was taken, and release
 * ends that connection from a second session.
 */
#include "support/TableLock.h"

#include "support/TestDatabase.h"

#include <QDeadlineTimer>

TableLock::TableLock(const TestDatabase &db, const QString &tables, int seconds) : m_db(db)
{
    m_db.startSession(m_session);
    m_session.write(QStringLiteral("LOCK TABLES %1; SELECT CONNECTION_ID(); DO SLEEP(%2); "
                                   "UNLOCK TABLES;\n")
                        .arg(tables)
                        .arg(seconds)
                        .toUtf8());
    // With its input closed, the client ends after the unlock, so the lock lasts at most the
    // sleep.
    m_session.closeWriteChannel();
}

TableLock::~TableLock()
{
    release();
}

bool TableLock::isHeld()
{
    // The connection id comes once the lock is taken.
    const QDeadlineTimer deadline(10000);
    // Polls every 100 ms for up to ten seconds; an ended session means the lock failed or its
    // sleep ran out.
    while (m_connection.isEmpty() && !deadline.hasExpired() &&
           m_session.state() != QProcess::NotRunning) {
        m_session.waitForReadyRead(100);
        m_connection += QString::fromUtf8(m_session.readAllStandardOutput()).trimmed();
    }
    return !m_connection.isEmpty() && m_session.state() != QProcess::NotRunning;
}

void TableLock::release()
{
    if (m_session.state() == QProcess::NotRunning)
        return;
    // Ending the session's statement lets the session end: the lock goes with it.
    if (isHeld())
        m_db.exec(QStringLiteral("KILL ") + m_connection);
    if (!m_session.waitForFinished(5000))
        m_session.kill();
    m_session.waitForFinished(1000);
}
