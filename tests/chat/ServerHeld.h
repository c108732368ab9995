#pragma once

#include "platform/db/Connection.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/db/Query.h"

#include <QTest>

// Holds rows or a table of the server on a session of its own, so that the
// calls that need them wait on the server until it lets go: the server made
// slow, as a long transaction of another user makes it.
class ServerHeld {
public:
    enum What {
        Messages, // every message row, as a writer holds them: fetches that mark
                  // messages read wait, and so does every new message
        Files,    // the stored files, as a table lock holds them: downloads wait
    };

    ServerHeld(const db::ConnectionSettings &admin, What what)
        : m_connection(admin), m_query(m_connection), m_what(what)
    {
        if (what == Messages) {
            run(QStringLiteral("SET autocommit = 0"));
            m_query.setSQL(QStringLiteral("SELECT rec_no FROM messages FOR UPDATE"));
            m_query.open();
        } else {
            run(QStringLiteral("LOCK TABLES files WRITE"));
        }
    }
    ~ServerHeld() { release(); }
    ServerHeld(const ServerHeld &) = delete;
    ServerHeld &operator=(const ServerHeld &) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        run(m_what == Messages ? QStringLiteral("COMMIT") : QStringLiteral("UNLOCK TABLES"));
    }

    // Ends, with the server's error, the call of this database that waits in
    // `statement` (the statement of the procedure that waits, as the server
    // lists it: "INSERT INTO messages"), as the server's statement time limit
    // would. False when no such call came within a few seconds.
    bool endWaitingCall(const QString &statement)
    {
        const QString find =
            QStringLiteral("SELECT id FROM information_schema.processlist WHERE db = DATABASE() "
                           "AND id <> CONNECTION_ID() AND info LIKE '%1%%'")
                .arg(statement);
        qint64 id = 0;
        const bool found = QTest::qWaitFor(
            [&] {
                m_query.setSQL(find);
                m_query.open();
                if (m_query.eof())
                    return false;
                id = m_query.field(0).asLargeInt();
                return true;
            },
            5000);
        if (found)
            run(QStringLiteral("KILL QUERY %1").arg(id));
        return found;
    }

private:
    void run(const QString &sql)
    {
        m_query.setSQL(sql);
        m_query.execute();
    }

    db::Connection m_connection;
    db::Query m_query;
    What m_what;
    bool m_released = false;
};
