#include "connect/TCheckMark.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/TestWindows.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace {

// The name server of this host's own network that with-own-name-server points
// the lookups at: it takes every question and answers none.
class SilentNameServer : public QUdpSocket {
public:
    SilentNameServer()
    {
        bind(QHostAddress::LocalHost, 53);
        connect(this, &QUdpSocket::readyRead, this, [this] {
            while (hasPendingDatagrams())
                m_asked << questionName(receiveDatagram().data());
        });
    }

    bool wasAsked(const QByteArray &name) const { return m_asked.contains(name); }

private:
    // The name a DNS question asks for: length-prefixed labels after the
    // 12-byte header.
    static QByteArray questionName(const QByteArray &packet)
    {
        QByteArrayList labels;
        for (qsizetype at = 12; at < packet.size() && packet.at(at) != 0;) {
            const qsizetype length = quint8(packet.at(at));
            labels << packet.mid(at + 1, length);
            at += 1 + length;
        }
        return labels.join('.');
    }

    QSet<QByteArray> m_asked;
};

} // namespace

// A preset download whose host name is never resolved: the system's lookup
// waits on a name server that never answers, for 10 s and more.
class tst_PresetLookup : public QObject {
    Q_OBJECT

    std::unique_ptr<SilentNameServer> m_names;
    std::unique_ptr<TestWindows> m_windows;

    // The connection settings window downloading the preset of `host`, its
    // name looked up at the silent name server by now.
    TfrmConnectSettings *startDownload(const QByteArray &host) const
    {
        frmStart->RunAction(frmStart->actConnectSettings);
        TfrmConnectSettings *w = frmStart->myConnectSettings;
        if (!w)
            return nullptr;
        retype(w->EditURL, QString::fromLatin1(host));
        const bool asked = QTest::qWaitFor([&] { return m_names->wasAsked(host); }, 5000);
        return asked ? w : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("VELMO_NO_OWN_NAME_SERVER"))
            QSKIP(qPrintable(QStringLiteral("no network of the test's own: ") +
                             qEnvironmentVariable("VELMO_NO_OWN_NAME_SERVER")));
        m_names = std::make_unique<SilentNameServer>();
        QVERIFY2(m_names->state() == QAbstractSocket::BoundState,
                 "no name server on 127.0.0.1:53: run the test through with-own-name-server");
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup()
    {
        TestWindows::destroy();
        m_windows.reset();
    }

    // The download gives up within its own time limit, however long the
    // lookup goes on.
    void downloadEndsInTime()
    {
        TfrmConnectSettings *w = startDownload("presets-in-time.velmo.test");
        QVERIFY(w);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(TestWindows::waitForTasks(30000));
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(w->Check1->opacity(), 0.0);
        QVERIFY(w->inifile.isEmpty());
    }

    void programEndDuringTheLookup_data()
    {
        QTest::addColumn<int>("closeAfterMs"); // after the question went out
        QTest::newRow("0.1 s") << 100;
        QTest::newRow("1 s") << 1000;
        QTest::newRow("3 s") << 3000;
    }

    // The user closes the main window while the name is being looked up: the
    // program ends at once.
    void programEndDuringTheLookup()
    {
        QFETCH(int, closeAfterMs);
        const QByteArray host = "presets-" + QByteArray::number(closeAfterMs) + ".velmo.test";
        QVERIFY(startDownload(host));
        QTest::qWait(closeAfterMs);
        QVERIFY(frmStart->HasRunningTasks());
        QElapsedTimer closing;
        closing.start();
        QVERIFY(frmStart->close());
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!frmStart->HasRunningTasks());
    }
};

QTEST_MAIN(tst_PresetLookup)
#include "tst_presetlookup.moc"
