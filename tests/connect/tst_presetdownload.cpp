/*
 * Tests preset downloads in the connection settings window against real network servers.
 * initTestCase builds a certificate authority and a server certificate with openssl in a temporary
 * folder, then starts a plain and a TLS web server from a script. The two servers in the anonymous
 * namespace stand in for hosts that never answer or that answer slowly or with too much data. Each
 * case opens the settings window on fresh main windows, types an address, waits for the download
 * task and checks the first mark, the Ok button and the lines the window read.
 */
#include "connect/SettingsFile.h"
#include "connect/TCheckMark.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/HttpFetch.h"
#include "support/TestWindows.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Clears the field with select-all and Delete, then types key by key, so the window sees edits
// just as a user would make them.
void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Takes connections and never answers; keeps what the clients sent.
class SilentServer : public QTcpServer {
public:
    // With no port given, listen takes any free local port, which the cases read back with
    // serverPort().
    SilentServer() { listen(QHostAddress::LocalHost); }
    QByteArray received;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The sockets are children of the server, so they are deleted with it.
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Every byte a client sends is kept, so a case can check the request line and headers.
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { received += socket->readAll(); });
    }
};

// Answers every request with `head`, then `body`: whole at once, or one byte
// every `msPerByte` ms.
class AnsweringServer : public QTcpServer {
public:
    AnsweringServer(QByteArray head, QByteArray body, int msPerByte)
        : m_head(std::move(head)), m_body(std::move(body)), m_msPerByte(msPerByte)
    {
        listen(QHostAddress::LocalHost);
    }
    // Set by the first complete request head; every later request, on any connection, gets no
    // answer.
    bool asked = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request counts as complete once the blank line that ends the HTTP head has
            // arrived.
            if (asked || !socket->readAll().contains("\r\n\r\n"))
                return;
            asked = true;
            socket->write(m_head);
            // With no delay the whole answer is sent and the connection closed, so the client also
            // sees its end.
            if (m_msPerByte == 0) {
                socket->write(m_body);
                socket->disconnectFromHost();
                return;
            }
            // The timer belongs to the socket, so it stops when the socket is deleted.
            auto *timer = new QTimer(socket);
            // sent lives inside the mutable lambda: one byte per tick, 300 bytes at 500 ms take
            // 150 s, and after the last byte the connection is left open.
            connect(timer, &QTimer::timeout, socket, [this, socket, sent = qsizetype(0)]() mutable {
                if (sent < m_body.size())
                    socket->write(m_body.mid(sent++, 1));
            });
            timer->start(m_msPerByte);
        });
    }

private:
    QByteArray m_head;
    QByteArray m_body;
    int m_msPerByte;
};

// A preset as a web server would send it, its lines followed by comment lines
// up to `size` bytes.
QByteArray presetOfSize(qsizetype size)
{
    // These three lines are 53 bytes, so any size of 53 or more holds the whole preset.
    QByteArray body("server.ip=127.0.0.1\r\nserver.port=1\r\nserver.db=velmo\r\n");
    while (body.size() < size)
        body += "; ....................................................................\r\n";
    // The padding can overshoot, so the body is cut to exactly the requested size.
    return body.left(size);
}

QByteArray answerHead(qsizetype length)
{
    QByteArray head("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n");
    // A negative length leaves Content-Length out, so the body can end only when the connection
    // closes.
    head += length >= 0 ? "Content-Length: " + QByteArray::number(length) + "\r\n"
                        : QByteArray("Connection: close\r\n");
    return head + "\r\n";
}

// Runs a program in the given folder for up to 30 s; a timeout or a non-zero exit code logs its
// error output and returns false.
bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

// Presets downloaded over HTTP and HTTPS from servers this test starts, with a
// certificate authority of its own.
class tst_PresetDownload : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The plain and TLS web servers, started once and killed in cleanupTestCase.
    QProcess m_http;
    QProcess m_https;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    // Made anew in init and dropped in cleanup, so no case sees windows left over from another.
    std::unique_ptr<TestWindows> m_windows;

    // The server script serves the www folder and prints its port as its first line; the tls
    // arguments are the certificate and key files.
    bool startServer(QProcess &process, int &port, const QStringList &tls)
    {
        process.start(QStringLiteral("python3"),
                      QStringList{QStringLiteral(PRESET_SERVER), m_dir.filePath("www")} + tls);
        if (!process.waitForReadyRead(10000))
            return false;
        port = process.readLine().trimmed().toInt();
        return port > 0;
    }

    // Opens the window the way the main window's action does and returns what it stored.
    static TfrmConnectSettings *open()
    {
        frmStart->RunAction(frmStart->actConnectSettings);
        return frmStart->myConnectSettings;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString d = m_dir.path();
        // The preset names a server nothing listens on: the connection test that
        // follows an accepted preset ends at once.
        QDir(d).mkpath(QStringLiteral("www/ok"));
        QVERIFY(SettingsFile::write(d + QStringLiteral("/www/ok/velmo.ini"),
                                    {QStringLiteral("server.ip=127.0.0.1"),
                                     QStringLiteral("server.port=1"),
                                     QStringLiteral("server.db=velmo")}));
        QFile ext(d + QStringLiteral("/server.ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        const QString openssl = QStringLiteral("openssl");
        // A self-signed authority on an EC P-256 key, valid for two days, with no passphrase on
        // its key.
        QVERIFY(run(openssl,
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                     "/CN=Velmo Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"},
                    d));
        QVERIFY(run(openssl,
                    {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                    d));
        // The authority signs the server's request and adds the extensions from server.ext.
        QVERIFY(
            run(openssl,
                {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                d));
        // No certificate arguments start the plain HTTP server.
        QVERIFY(startServer(m_http, m_httpPort, {}));
        QVERIFY(startServer(m_https, m_httpsPort,
                            {m_dir.filePath("server.pem"), m_dir.filePath("server.key")}));
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&m_http, &m_https}) {
            p->kill();
            p->waitForFinished();
        }
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup()
    {
        // The trusted authority is reset after every row, so a trusted row cannot make a later
        // untrusted one pass.
        HttpFetch::setCaBundle({});
        TestWindows::destroy();
        m_windows.reset();
    }

    void download_data()
    {
        // check1 is the first mark's opacity, and bodyRead says whether the window ended up with
        // any lines.
        QTest::addColumn<QString>("address"); // %1 the HTTP port, %2 the HTTPS port
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<double>("check1");
        QTest::addColumn<bool>("bodyRead");

        QTest::newRow("http") << "http://127.0.0.1:%1/ok" << false << 1.0 << true;
        QTest::newRow("https, trusted certificate")
            << "https://127.0.0.1:%2/ok/" << true << 1.0 << true;
        // With no scheme the address gets https, and the name localhost is matched through the
        // certificate's DNS entry.
        QTest::newRow("https by name, trusted certificate")
            << "localhost:%2/ok" << true << 1.0 << true;
        // A certificate from an authority not trusted makes the download fail, so no lines are
        // read.
        QTest::newRow("https, certificate of an unknown authority")
            << "127.0.0.1:%2/ok" << false << 0.0 << false;
        // The error page's body is taken as the preset; it names no database, so the mark stops at
        // 0.1.
        QTest::newRow("error page is read as the preset")
            << "http://127.0.0.1:%1/missing" << false << 0.1 << true;
        // Port 1 has nothing listening, so the download fails at once.
        QTest::newRow("nothing listens") << "http://127.0.0.1:1/" << false << 0.0 << false;
    }

    void download()
    {
        QFETCH(QString, address);
        QFETCH(bool, trustTestCa);
        QFETCH(double, check1);
        QFETCH(bool, bodyRead);
        if (trustTestCa)
            HttpFetch::setCaBundle(m_dir.filePath("ca.pem"));
        TfrmConnectSettings *w = open();
        QVERIFY(w);
        address.replace(QStringLiteral("%1"), QString::number(m_httpPort));
        address.replace(QStringLiteral("%2"), QString::number(m_httpsPort));
        type(w->EditURL, address);
        // The download starts only after TimerPreset has fired, and it runs as a task until it is
        // done.
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerPreset->isActive(), 3000);
        QVERIFY(TestWindows::waitForTasks(10000));
        QCOMPARE(w->Check1->opacity(), check1);
        QCOMPARE(w->btnOk->isEnabled(), check1 == 1.0);
        // The window's lines are filled only when a body arrived, whatever it holds.
        QCOMPARE(!w->inifile.isEmpty(), bodyRead);
        if (check1 == 1.0) {
            QCOMPARE(w->_database, QStringLiteral("velmo"));
            QCOMPARE(w->_port, 1);
        }
    }

    void silentServerTimesOut()
    {
        SilentServer silent;
        TfrmConnectSettings *w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerPreset->isActive(), 3000);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(TestWindows::waitForTasks(15000));
        // The download is expected to wait more than 3 s before it gives up on a server that never
        // answers.
        QVERIFY2(waited.elapsed() > 3000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(w->Check1->opacity(), 0.0);
        QVERIFY(w->inifile.isEmpty());
        // The file name appended by locate makes the request path, and the request carries the
        // program's own User-Agent header.
        QVERIFY(silent.received.startsWith("GET /velmo.ini HTTP/1.1\r\n"));
        QVERIFY(silent.received.contains("\r\nUser-Agent: Velmo Client/1.0\r\n"));
    }

    // Servers that would hold a download for long or fill the memory: the
    // download gives up, and the preset they send is not taken.
    void boundedDownload_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("msPerByte");
        // A 300-byte preset trickled at one byte every 500 ms would take 150 s.
        const QByteArray preset = presetOfSize(300);
        QTest::newRow("a byte every 500 ms") << answerHead(preset.size()) << preset << 500;
        const QByteArray large = presetOfSize(1024 * 1024);
        QTest::newRow("a megabyte announced") << answerHead(large.size()) << large << 0;
        // Without a length, the megabyte ends only when the server closes the connection.
        QTest::newRow("a megabyte without a length") << answerHead(-1) << large << 0;
    }

    void boundedDownload()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(int, msPerByte);
        AnsweringServer server(head, body, msPerByte);
        TfrmConnectSettings *w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        // Timing starts only once the request has arrived, so the time to connect is not counted.
        QTRY_VERIFY_WITH_TIMEOUT(server.asked, 3000);
        QElapsedTimer waited;
        waited.start();
        // The download's own limit is 4 s; the trickle alone would take 150 s.
        QVERIFY(TestWindows::waitForTasks(8000));
        // Under 6 s shows that the download stopped near its own limit rather than at the end of
        // the data.
        QVERIFY2(waited.elapsed() < 6000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(w->Check1->opacity(), 0.0);
        QVERIFY(w->inifile.isEmpty());
        QVERIFY(!w->btnOk->isEnabled());
    }

    // A newer address while a download is under way: the older answer, arriving
    // last, changes nothing.
    void staleDownloadDropped()
    {
        SilentServer silent;
        TfrmConnectSettings *w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        // Waiting for the first request makes sure the first download is under way before the
        // address changes.
        QTRY_VERIFY_WITH_TIMEOUT(!silent.received.isEmpty(), 3000);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1/ok").arg(m_httpPort));
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        // The older download is still waiting on the silent server after the newer preset has been
        // applied.
        QVERIFY(frmStart->HasRunningTasks());
        QVERIFY(TestWindows::waitForTasks(15000));
        // Once the older download has ended as well, the window still holds the newer preset.
        QCOMPARE(w->Check1->opacity(), 1.0);
        QCOMPARE(w->_database, QStringLiteral("velmo"));
        QVERIFY(w->btnOk->isEnabled());
    }

    void closedDuringDownload()
    {
        SilentServer silent;
        QPointer<TfrmConnectSettings> w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(!silent.received.isEmpty(), 3000);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
        QTRY_VERIFY(w.isNull());
        QVERIFY(TestWindows::waitForTasks(15000));
        // A download still running when the window closes leaves nothing in the main window's
        // settings.
        QVERIFY(frmStart->Settings.isEmpty());
    }

    // Closing the main window ends the program: a download on a slow server
    // ends at once instead of holding it. A main window made after that is a
    // program of its own, whose downloads work.
    void programEndEndsTheDownload()
    {
        const QByteArray preset = presetOfSize(300);
        AnsweringServer server(answerHead(preset.size()), preset, 500);
        TfrmConnectSettings *w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(server.asked, 3000);
        // Lets a byte or two arrive, so the download is in progress when the program is closed.
        QTest::qWait(600); // a byte or two on the way
        QElapsedTimer closing;
        closing.start();
        QVERIFY(frmStart->close());
        // The slow server would hold the download for minutes, so closing within 1 s shows that
        // closing stopped it.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!frmStart->HasRunningTasks());

        // Fresh main windows after the close must be able to download again.
        TestWindows::destroy();
        TestWindows::create();
        w = open();
        QVERIFY(w);
        type(w->EditURL, QStringLiteral("http://127.0.0.1:%1/ok").arg(m_httpPort));
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 5000);
        QCOMPARE(w->_database, QStringLiteral("velmo"));
    }
};

// QTEST_MAIN makes an application object, which the widgets and the event loop need.
QTEST_MAIN(tst_PresetDownload)
#include "tst_presetdownload.moc"
