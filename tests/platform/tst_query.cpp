#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

class tst_Query : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // One statement run on its own thread, as a task does, while the test
    // plays the other writer.
    struct Call {
        Call(db::Connection &connection, const QString &sql)
            : thread([this, &connection, sql] {
                  try {
                      db::Query q(connection);
                      q.setSQL(sql);
                      q.execute();
                  } catch (const db::DbError &e) {
                      error = e.message();
                      code = e.code();
                  }
              })
        {
        }
        ~Call() { finish(); }
        void finish()
        {
            if (thread.joinable())
                thread.join();
        }
        QString error;
        unsigned int code = 0;
        std::thread thread;
    };

    static void statement(db::Connection &connection, const QString &sql)
    {
        db::Query q(connection);
        q.setSQL(sql);
        q.execute();
    }

    static int sends(db::Connection &connection)
    {
        db::Query q(connection);
        q.setSQL(QStringLiteral("SELECT @sends"));
        q.open();
        return q.field(0).asInteger();
    }

    static QString sessionOf(db::Connection &connection)
    {
        db::Query q(connection);
        q.setSQL(QStringLiteral("SELECT CONNECTION_ID()"));
        q.open();
        return q.field(0).asString();
    }

    // Whether the session comes to wait for a row lock within a few seconds.
    // Other tests' sessions on the server may wait meanwhile too. Asked on a
    // connection kept open: on a busy machine a client started for each look
    // can miss a wait of two seconds. The server refreshes the table it reads
    // only when nobody has read it for 0.1 s.
    bool waitsForALock(const QString &session) const
    {
        db::Connection watcher(m_db->admin());
        db::Query q(watcher);
        q.setSQL(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                "WHERE trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = :id"));
        q.bindInteger(QStringLiteral("id"), session.toInt());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            q.open();
            if (q.field(0).asInteger() == 1)
                return true;
            QThread::msleep(150);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Empty);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QStringLiteral(
            "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(200), b LONGBLOB, d "
            "DATETIME);\n"
            "DELIMITER //\n"
            "CREATE PROCEDURE echo(IN s VARCHAR(200), IN i INT, IN d DATETIME, IN b LONGBLOB)\n"
            "  SELECT s AS s, i AS i, d AS d, b AS b, LENGTH(b) AS len, CHAR_LENGTH(s) AS chars//\n"
            "CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS a; SELECT 2 AS b; END//\n"
            "CREATE PROCEDURE nulls() SELECT NULL AS n, CAST(NULL AS DATETIME) AS d, "
            "CAST(NULL AS SIGNED) AS i, 'x' AS s//\n")));
        // Rows two connections lock in opposite order, and procedures that roll
        // back on any failure, as the server's own do. @sends counts, in the
        // session, how often a call reached the server.
        QVERIFY(m_db->exec(QStringLiteral(
            "CREATE TABLE lockrows (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB;\n"
            "INSERT INTO lockrows SELECT seq, 0 FROM seq_1_to_20;\n"
            "DELIMITER //\n"
            "CREATE PROCEDURE bump_pair() BEGIN\n"
            "  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;\n"
            "  SET @sends = IFNULL(@sends, 0) + 1;\n"
            "  START TRANSACTION;\n"
            "  UPDATE lockrows SET v = v + 1 WHERE id = 1;\n"
            "  UPDATE lockrows SET v = v + 1 WHERE id = 2;\n"
            "  COMMIT;\n"
            "END//\n"
            // Leaves the session as a cluster's certification conflict can: in
            // a state that only a statement writing nothing ends, here an open
            // transaction with a write nobody asked for.
            "CREATE PROCEDURE bump_pair_stuck() BEGIN\n"
            "  DECLARE EXIT HANDLER FOR 1213 BEGIN\n"
            "    START TRANSACTION;\n"
            "    INSERT INTO t (s) VALUES ('left by the conflict');\n"
            "    RESIGNAL;\n"
            "  END;\n"
            "  CALL bump_pair();\n"
            "END//\n"
            "CREATE PROCEDURE refuse() BEGIN\n"
            "  SET @sends = IFNULL(@sends, 0) + 1;\n"
            "  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Недостаточно прав';\n"
            "END//\n")));
    }

    void parameterParsing_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("prepared");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("call") << "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,0,:recno);"
                              << "CALL chat_send(?,?,?,?,?,0,?);"
                              << QStringList{"uid", "pid", "rid", "anytext", "fn", "recno"};
        QTest::newRow("literals stay")
            << "CALL chat_send(:uid,:pid,:rid,:anytext,:fn,:fsize,-1);"
            << "CALL chat_send(?,?,?,?,?,?,-1);"
            << QStringList{"uid", "pid", "rid", "anytext", "fn", "fsize"};
        QTest::newRow("no parameters") << "CALL kinds_list;"
                                       << "CALL kinds_list;" << QStringList{};
        QTest::newRow("quoted colon") << "SELECT ':a', \":b\", `c:d`, :e"
                                      << "SELECT ':a', \":b\", `c:d`, ?" << QStringList{"e"};
        QTest::newRow("escaped quote") << "SELECT 'it\\'s :x', :y"
                                       << "SELECT 'it\\'s :x', ?" << QStringList{"y"};
        QTest::newRow("comments") << "SELECT 1 -- :a\n, /* :b */ :c # :d"
                                  << "SELECT 1 -- :a\n, /* :b */ ? # :d" << QStringList{"c"};
        QTest::newRow("double colon") << "SELECT a::b, :c"
                                      << "SELECT a::b, ?" << QStringList{"c"};
        QTest::newRow("backticked table")
            << "UPDATE `branches` SET `path`=:path WHERE `rec_no`=:rec_no;"
            << "UPDATE `branches` SET `path`=? WHERE `rec_no`=?;" << QStringList{"path", "rec_no"};
    }
    void parameterParsing()
    {
        QFETCH(QString, sql);
        QFETCH(QString, prepared);
        QFETCH(QStringList, names);
        QStringList found;
        QCOMPARE(db::parseParameters(sql, found), prepared);
        QCOMPARE(found, names);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("blob");
        QTest::newRow("cyrillic") << QStringLiteral("Привет, Ёжик") << QByteArray("abc");
        QTest::newRow("emoji outside the basic plane") << QStringLiteral("чат 😀 🚀") << QByteArray();
        QTest::newRow("quotes and wildcards are data")
            << QStringLiteral("O'Neil \\ \"x\" %_ ; DROP TABLE t;") << QByteArray("\0\xff", 2);
        QByteArray big(10 * 1024 * 1024, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) & 0xff); // every byte value, 0x00 and 0xFF included
        QTest::newRow("10 MiB blob") << QString() << big;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, blob);
        db::Connection c(m_db->admin());
        db::Query q(c);
        q.setSQL(QStringLiteral("CALL echo(:s,:i,:d,:b);"));
        const QDateTime when(QDate(2026, 2, 28), QTime(23, 59, 58));
        q.bindString(QStringLiteral("s"), text);
        q.bindInteger(QStringLiteral("i"), -2147483647 - 1);
        q.bindDateTime(QStringLiteral("d"), when);
        q.bindBlob(QStringLiteral("b"), blob);
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("s")).asString(), text);
        QCOMPARE(q.fieldByName(QStringLiteral("CHARS")).asInteger(), int(text.toUcs4().size()));
        QCOMPARE(q.fieldByName(QStringLiteral("i")).asInteger(), -2147483647 - 1);
        QCOMPARE(q.fieldByName(QStringLiteral("d")).asDateTime(), when);
        QCOMPARE(q.fieldByName(QStringLiteral("len")).asLargeInt(), qint64(blob.size()));
        QVERIFY(q.fieldByName(QStringLiteral("b")).asBytes() == blob);
    }

    void nullsReadAsEmpty()
    {
        db::Connection c(m_db->admin());
        db::Query q(c);
        q.setSQL(QStringLiteral("CALL nulls();"));
        q.open();
        for (const char *name : {"n", "d", "i"}) {
            const db::Field &f = q.fieldByName(QString::fromLatin1(name));
            QVERIFY(f.isNull());
            QCOMPARE(f.asInteger(), 0);
            QCOMPARE(f.asString(), QString());
            QVERIFY(!f.asDateTime().isValid());
            QVERIFY(f.asBytes().isEmpty());
        }
        // An unbound parameter goes as NULL rather than failing.
        q.setSQL(QStringLiteral("CALL echo(:s,:i,:d,:b);"));
        q.bindInteger(QStringLiteral("i"), 4);
        q.open();
        QVERIFY(q.fieldByName(QStringLiteral("s")).isNull());
        QCOMPARE(q.fieldByName(QStringLiteral("i")).asInteger(), 4);
    }

    void navigationAndFields()
    {
        db::Connection c(m_db->admin());
        db::Query q(c);
        q.setSQL(QStringLiteral("SELECT seq AS n, CONCAT('r', seq) AS t FROM seq_1_to_3"));
        q.open();
        QCOMPARE(q.recordCount(), 3);
        QStringList seen;
        for (q.first(); !q.eof(); q.next())
            seen << q.field(1).asString();
        QCOMPARE(seen, (QStringList{"r1", "r2", "r3"}));
        q.last();
        QCOMPARE(q.fieldByName(QStringLiteral("N")).asInteger(), 3);
        QVERIFY_THROWS_EXCEPTION(db::DbError, q.fieldByName(QStringLiteral("missing")));
        QVERIFY_THROWS_EXCEPTION(db::DbError, q.field(2));
        QVERIFY_THROWS_EXCEPTION(db::DbError, q.fieldByName(QStringLiteral("t")).asInteger());
    }

    void severalCallsOnOneConnection()
    {
        db::Connection c(m_db->admin());
        db::Query q(c);
        for (int round = 0; round < 3; ++round) {
            q.setSQL(QStringLiteral("CALL two_sets();"));
            q.open();
            QCOMPARE(q.recordCount(), 1);
            QCOMPARE(q.fieldByName(QStringLiteral("a")).asInteger(), 1);
            q.setSQL(QStringLiteral("CALL two_sets();"));
            q.execute();
            QCOMPARE(q.recordCount(), 0);
        }
        q.setSQL(QStringLiteral("INSERT INTO t (s) VALUES (:s)"));
        q.bindString(QStringLiteral("s"), QStringLiteral("after calls"));
        q.execute();
        q.setSQL(QStringLiteral("SELECT COUNT(*) FROM t WHERE s = :s"));
        q.bindString(QStringLiteral("s"), QStringLiteral("after calls"));
        q.open();
        QCOMPARE(q.field(0).asInteger(), 1);
    }

    void errorsReachTheHook()
    {
        db::Connection c(m_db->admin());
        QStringList messages;
        c.setErrorHook([&](const QString &message, bool &fail) {
            messages << message;
            fail = false;
        });
        db::Query q(c);
        q.setSQL(QStringLiteral("CALL no_such_procedure(:uid);"));
        q.bindInteger(QStringLiteral("uid"), 1);
        QVERIFY_THROWS_EXCEPTION(db::SilentAbort, q.open());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("no_such_procedure")),
                 qPrintable(messages.first()));
        QCOMPARE(q.recordCount(), 0);
        QVERIFY(q.eof());

        // The same connection goes on working after a failed statement.
        q.setSQL(QStringLiteral("CALL two_sets();"));
        q.open();
        QCOMPARE(q.recordCount(), 1);

        // Without a hook the failure is raised with the server's message.
        db::Connection plain(m_db->admin());
        db::Query p(plain);
        p.setSQL(QStringLiteral("CALL no_such_procedure();"));
        try {
            p.execute();
            QFAIL("no error raised");
        } catch (const db::DbError &e) {
            QVERIFY(e.message().contains(QStringLiteral("no_such_procedure")));
        }
        QVERIFY_THROWS_EXCEPTION(db::DbError, p.bindString(QStringLiteral("nope"), QString()));
    }

    // A call that the server rolled back for a deadlock or a lock wait given up
    // is sent again and goes through once the other writer is done, applied
    // once. The other connection locks the rows in the opposite order and holds
    // more of them, so the server picks the call as the deadlock's victim. The
    // session is cleared before each resend: whatever the failed send left
    // open in it is not carried into the next one.
    void lockFailuresAreSentAgain_data()
    {
        QTest::addColumn<bool>("deadlock");
        QTest::addColumn<QString>("call");
        QTest::newRow("deadlock") << true << "CALL bump_pair()";
        QTest::newRow("lock wait time-out") << false << "CALL bump_pair()";
        QTest::newRow("deadlock that leaves the session in a transaction")
            << true << "CALL bump_pair_stuck()";
    }
    void lockFailuresAreSentAgain()
    {
        QFETCH(bool, deadlock);
        QFETCH(QString, call);
        QVERIFY(m_db->exec(QStringLiteral("UPDATE lockrows SET v = 0")));
        db::Connection other(m_db->admin());
        db::Connection caller(m_db->admin());
        if (!deadlock)
            statement(caller, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 2"));
        statement(other, QStringLiteral("SET autocommit = 0"));
        statement(other, deadlock ? QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id >= 2")
                                  : QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id = 1"));

        const QString session = sessionOf(caller);
        Call sent(caller, call);
        QVERIFY(waitsForALock(session));
        if (deadlock) {
            // Closes the cycle; the call is rolled back and waits again, sent anew.
            statement(other, QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id = 1"));
        } else {
            // The row comes free after the call's first wait (2 s) has run out
            // and before the wait of its next send has.
            statement(other, QStringLiteral("DO SLEEP(3)"));
        }
        statement(other, QStringLiteral("COMMIT"));
        sent.finish();

        QCOMPARE(sent.error, QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM lockrows "
                                             "WHERE id <= 2")),
                 deadlock ? QStringLiteral("101,101") : QStringLiteral("101,1"));
        QVERIFY(sends(caller) >= 2);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE s = 'left by the conflict'")),
            QStringLiteral("0"));
    }

    // A lock failure is reported once the last send has failed too; every
    // other failure at once, and so is a lock failure of a statement sent inside
    // a transaction the caller holds open, as the deadlock rolled back the
    // caller's earlier work too.
    void failuresReachTheCaller()
    {
        // A lock held for longer than every send waits: reported after the last.
        {
            QVERIFY(m_db->exec(QStringLiteral("UPDATE lockrows SET v = 0")));
            db::Connection other(m_db->admin());
            db::Connection caller(m_db->admin());
            statement(caller, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
            statement(other, QStringLiteral("SET autocommit = 0"));
            statement(other, QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id = 1"));
            Call held(caller, QStringLiteral("CALL bump_pair()"));
            held.finish();
            statement(other, QStringLiteral("ROLLBACK"));
            QCOMPARE(held.code, unsigned(1205));
            QCOMPARE(sends(caller), 4);
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT SUM(v) FROM lockrows")),
                     QStringLiteral("0"));
        }

        db::Connection caller(m_db->admin());
        Call refused(caller, QStringLiteral("CALL refuse()"));
        refused.finish();
        QCOMPARE(refused.error, QStringLiteral("Недостаточно прав"));
        QCOMPARE(refused.code, 1644u);
        QCOMPARE(sends(caller), 1);

        QVERIFY(m_db->exec(QStringLiteral("UPDATE lockrows SET v = 0")));
        db::Connection other(m_db->admin());
        db::Connection open(m_db->admin());
        statement(other, QStringLiteral("SET autocommit = 0"));
        statement(other, QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id >= 2"));
        statement(open, QStringLiteral("SET autocommit = 0"));
        statement(open, QStringLiteral("INSERT INTO t (s) VALUES ('earlier work')"));
        const QString session = sessionOf(open);
        Call inTransaction(open, QStringLiteral("CALL bump_pair()"));
        QVERIFY(waitsForALock(session));
        statement(other, QStringLiteral("UPDATE lockrows SET v = v + 100 WHERE id = 1"));
        inTransaction.finish();
        statement(other, QStringLiteral("COMMIT"));
        QCOMPARE(inTransaction.code, unsigned(1213));
        QCOMPARE(sends(open), 1);
    }

    void clientAccountSeesNoTables()
    {
        db::Connection c(m_db->client());
        db::Query q(c);
        q.setSQL(QStringLiteral("SELECT * FROM t"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, q.open());
    }

    void unreachableServerFailsWithinItsTimeout_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("nobody listening") << false;
        QTest::newRow("listener that never answers") << true;
    }
    void unreachableServerFailsWithinItsTimeout()
    {
        QFETCH(bool, silent);
        // A listening socket that never accepts: the handshake never comes.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        if (silent)
            ::listen(fd, 1);
        db::ConnectionSettings s = m_db->client();
        s.port = ntohs(addr.sin_port);
        s.connectTimeoutSeconds = 1;
        s.readTimeoutSeconds = 1;
        db::Connection c(s);
        db::Query q(c);
        q.setSQL(QStringLiteral("CALL kinds_list;"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(db::DbError, q.open());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        ::close(fd);
    }

    void interruptEndsTheWaitForTheGreeting_data()
    {
        QTest::addColumn<int>("interruptAfterMs"); // -1: before the call starts
        QTest::newRow("before the connection opens") << -1;
        QTest::newRow("while it waits for the greeting") << 300;
    }
    // A server that takes the connection and never greets, as a stopped
    // server's host does: the wait ends when the connection is interrupted,
    // long before its connect time-out.
    void interruptEndsTheWaitForTheGreeting()
    {
        QFETCH(int, interruptAfterMs);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        db::ConnectionSettings s = m_db->client();
        s.port = silent.serverPort();
        s.connectTimeoutSeconds = 10;
        db::Connection c(s);
        if (interruptAfterMs < 0)
            c.interrupt();
        QElapsedTimer timer;
        timer.start();
        Call call(c, QStringLiteral("DO 1"));
        if (interruptAfterMs >= 0) {
            QThread::msleep(interruptAfterMs);
            c.interrupt();
        }
        call.finish();
        QVERIFY2(timer.elapsed() < qMax(interruptAfterMs, 0) + 1000,
                 qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(call.error, QStringLiteral("Соединение прервано: программа завершается"));
        QVERIFY(!c.isConnected());
    }
};

QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
