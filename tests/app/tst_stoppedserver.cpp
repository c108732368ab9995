#include "app/VelmoProgram.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/PrivateServer.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// The user who logs in.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds;
INSERT INTO kinds (rec_no, name, isshow, iscommunicate) VALUES (1, 'Сотрудник', 1, 1);
INSERT INTO items (rec_no, kind, title, ischat, pid) VALUES (1, 1, 'Анна Смирнова', 1, MD5('1pw'));
)SQL";

// The local ports of this host's open connections to `port`: the server's
// side of a connection is open as soon as the system has taken it, whether
// the server's process ever greets it or not.
QSet<int> clientPorts(int port)
{
    QSet<int> ports;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            // sl local_address rem_address st ...
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            constexpr char kEstablished[] = "01";
            if (fields.size() < 4 || fields.at(3) != kEstablished)
                continue;
            bool ok = false;
            if (fields.at(2).split(':').value(1).toInt(&ok, 16) == port && ok)
                ports << fields.at(1).split(':').value(1).toInt(nullptr, 16);
        }
    }
    return ports;
}

// A search (of three letters or more) sleeps on the server until the client
// account's statement limit (10 s) ends it: seen at its start, it is still
// connected and waiting when the process stops a moment later. A search held
// up by a lock ends at each lock wait's time-out (2 s) and may be in its last
// try when seen.
const char *const kSlowSearch = "DO SLEEP(120)";

} // namespace

// The end of the program on a server whose process is stopped, as on a frozen
// machine: the system still takes its connections, and nothing ever answers.
// Calls connected before the stop wait for their statements, calls made since
// wait for the server's greeting; none of them holds the end. On a server of
// this test's own: the stop would freeze every test sharing the test server.
class tst_StoppedServer : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<TestDatabase> m_db;

    // The client ports of the searches the server is working on now.
    QSet<int> searchPorts() const
    {
        QSet<int> ports;
        const QString listed = m_db->scalar(
            QStringLiteral("SELECT GROUP_CONCAT(SUBSTRING_INDEX(host, ':', -1)) FROM "
                           "information_schema.processlist WHERE db = '%1' AND info = '%2'")
                .arg(m_db->name(), QLatin1String(kSlowSearch)));
        for (const QString &port : listed.split(u',', Qt::SkipEmptyParts))
            ports << port.toInt();
        return ports;
    }

    // The program started as the user starts it, logged in as Анна, its
    // start-up done.
    void startProgram(VelmoProgram &program, const TestWindows &folders) const
    {
        QVERIFY(folders.writeProgramSettings(
            m_db->client(),
            {QStringLiteral("auth.id=1"),
             QStringLiteral("auth.pid=") + TfrmConnect::GetPID(1, QStringLiteral("pw"))}));
        program.start();
        QTest::qWait(300);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(frmStart->auth_id, 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<PrivateServer>();
        QVERIFY2(m_server->isReady(), qPrintable(m_server->error()));
        m_server->useForTestDatabases();
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        QVERIFY(m_db->wrapProcedure(QStringLiteral("list_select_search"),
                                    QLatin1String(kSlowSearch) + u';'));
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_server.reset();
    }

    void closingOnAStoppedServer_data()
    {
        QTest::addColumn<int>("closeAfterMs"); // after the stop
        QTest::newRow("at once") << 0;
        QTest::newRow("after 1 s") << 1000;
        QTest::newRow("after 2.5 s") << 2500;
        // The first greeting waited for is near the connect time-out by now;
        // the polls have started others since.
        QTest::newRow("after 4.5 s") << 4500;
    }

    // The user closes the main window while the server's process is stopped:
    // the program is gone in about a second, however long ago the stop was.
    void closingOnAStoppedServer()
    {
        QFETCH(int, closeAfterMs);
        TestWindows folders;
        VelmoProgram program;
        // Whatever fails, the program ends, once the server goes on again.
        const auto end = qScopeGuard([&program] {
            if (frmStart) {
                frmStart->close();
                program.finish();
            }
        });
        startProgram(program, folders);
        if (QTest::currentTestFailed())
            return;
        // A search the server works on: its call is connected and waiting on
        // the server when the process stops. (A search of an earlier program
        // may still sleep on the server; its end is closed.)
        frmStart->editSearch->setFocus();
        typeText(frmStart->editSearch, QStringLiteral("Бор"));
        QTRY_VERIFY_WITH_TIMEOUT(clientPorts(m_server->port()).intersects(searchPorts()), 10000);
        const QSet<int> connected = clientPorts(m_server->port());

        const auto thaw = qScopeGuard([this] { m_server->continueProcess(); });
        QVERIFY(m_server->stopProcess());
        QElapsedTimer sinceStop;
        sinceStop.start();
        // The user searches on: the new call waits for the server's greeting.
        typeText(frmStart->editSearch, QStringLiteral("и"));
        QTRY_VERIFY_WITH_TIMEOUT(!(clientPorts(m_server->port()) - connected).isEmpty(), 3000);
        QTest::qWait(int(qMax<qint64>(0, closeAfterMs - sinceStop.elapsed())));
        const QSet<int> open = clientPorts(m_server->port());
        QVERIFY2(open.intersects(connected), "no call connected before the stop waits");
        QVERIFY2(!(open - connected).isEmpty(), "no call waits for the server's greeting");

        QElapsedTimer ending;
        ending.start();
        QVERIFY(frmStart->close());
        program.finish();
        const qint64 took = ending.elapsed();
        qInfo("the end took %lld ms", took);
        // The calls would have waited out the connect time-out (5 s).
        QVERIFY2(took < 1500, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));
    }
};

QTEST_MAIN(tst_StoppedServer)
#include "tst_stoppedserver.moc"
