#include "connect/TCheckMark.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "support/Keyboard.h"
#include "support/OwnNameServer.h"
#include "support/TestWindows.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The database server as a user's settings name it, by a host name.
db::ConnectionSettings serverNamed(const QByteArray &host)
{
    db::ConnectionSettings s;
    s.server = QString::fromLatin1(host);
    s.database = QStringLiteral("velmo");
    s.username = QStringLiteral("velmo");
    s.password = QStringLiteral("secret");
    return s;
}

} // namespace

// Host names that are never resolved, as on a laptop off the company network:
// the system's lookup waits on a name server that never answers, for 10 s and
// more. Neither a preset download nor a call to the database server holds the
// program's end for it; the unread poll connects every 3 s, so at the end a
// lookup of the server's name is almost always under way.
class tst_NameLookup : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnNameServer> m_names;
    std::unique_ptr<TestWindows> m_windows;

    // Whether the lookup of `host` has reached the name server.
    bool asked(const QByteArray &host) const
    {
        return QTest::qWaitFor([&] { return m_names->wasAsked(host); }, 5000);
    }

    // The connection settings window downloading the preset of `host`, its
    // name looked up at the name server by now.
    TfrmConnectSettings *startDownload(const QByteArray &host) const
    {
        frmStart->RunAction(frmStart->actConnectSettings);
        TfrmConnectSettings *w = frmStart->myConnectSettings;
        if (!w)
            return nullptr;
        retype(w->EditURL, QString::fromLatin1(host));
        return asked(host) ? w : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("VELMO_NO_OWN_NAME_SERVER"))
            QSKIP(qPrintable(QStringLiteral("no network of the test's own: ") +
                             qEnvironmentVariable("VELMO_NO_OWN_NAME_SERVER")));
        m_names = std::make_unique<OwnNameServer>();
        QVERIFY2(m_names->isListening(),
                 "no name server on 127.0.0.1:53: run the test through with-own-name-server");
    }

    void init() { m_windows = std::make_unique<TestWindows>(); }

    void cleanup()
    {
        if (frmStart)
            TestWindows::destroy();
        m_windows.reset();
    }

    // The download gives up within its own time limit, however long the
    // lookup goes on.
    void downloadEndsInTime()
    {
        TestWindows::create();
        TfrmConnectSettings *w = startDownload("presets-in-time.velmo.test");
        QVERIFY(w);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(TestWindows::waitForTasks(30000));
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(w->Check1->opacity(), 0.0);
        QVERIFY(w->inifile.isEmpty());
    }

    // A call waiting for the server's name is interrupted: it ends at once,
    // failed as interrupted calls fail.
    void interruptDuringTheServerLookup()
    {
        const QByteArray host = "db-interrupted.velmo.test";
        db::Connection connection(serverNamed(host));
        std::atomic<bool> done{false};
        QString failure;
        std::thread call([&] {
            try {
                connection.handle();
            } catch (const db::DbError &e) {
                failure = e.message();
            }
            done.store(true);
        });
        const auto joined = qScopeGuard([&] {
            connection.interrupt();
            call.join();
        });
        QVERIFY(asked(host));
        QTest::qWait(300);
        QElapsedTimer ending;
        ending.start();
        connection.interrupt();
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 30000));
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(failure, QStringLiteral("Соединение прервано: программа завершается"));
    }

    // A server name of several addresses, as "localhost" is of ::1 and
    // 127.0.0.1 on many systems, where the server listens on one of them only:
    // the call goes on to the next address when one refuses the connection.
    void serverNameOfSeveralAddresses()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
            QSKIP("no second loopback address in this network");
        const QByteArray host = "db-two.velmo.test";
        m_names->answer(host, {QHostAddress(QStringLiteral("127.0.0.1")), server.serverAddress()});
        db::ConnectionSettings s = serverNamed(host);
        s.port = server.serverPort();
        db::Connection connection(s);
        std::thread call([&] {
            try {
                connection.handle();
            } catch (const db::DbError &) {
            }
        });
        const auto joined = qScopeGuard([&] {
            connection.interrupt();
            call.join();
        });
        // Nothing listens on 127.0.0.1 at that port; the server takes the
        // connection, and the call waits for its greeting.
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    }

    void programEndDuringTheLookup_data()
    {
        QTest::addColumn<bool>("server");      // the server's name, or a preset's
        QTest::addColumn<int>("closeAfterMs"); // after the question went out
        QTest::newRow("preset, 0.1 s") << false << 100;
        QTest::newRow("preset, 1 s") << false << 1000;
        QTest::newRow("preset, 3 s") << false << 3000;
        QTest::newRow("server, 0.3 s") << true << 300;
        // The next poll has started a lookup of its own by then.
        QTest::newRow("server, 3.5 s") << true << 3500;
    }

    // The user closes the main window while a name is being looked up: the
    // program ends at once.
    void programEndDuringTheLookup()
    {
        QFETCH(bool, server);
        QFETCH(int, closeAfterMs);
        const QByteArray host =
            (server ? "db-" : "presets-") + QByteArray::number(closeAfterMs) + ".velmo.test";
        if (server) {
            QVERIFY(m_windows->writeProgramSettings(serverNamed(host)));
            TestWindows::create();
            frmStart->show();
            QVERIFY(asked(host));
        } else {
            TestWindows::create();
            QVERIFY(startDownload(host));
        }
        QTest::qWait(closeAfterMs);
        QVERIFY(frmStart->HasRunningTasks());
        QElapsedTimer closing;
        closing.start();
        QVERIFY(frmStart->close());
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!frmStart->HasRunningTasks());
    }
};

QTEST_MAIN(tst_NameLookup)
#include "tst_namelookup.moc"
