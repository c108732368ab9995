#include "SettingsFile.h"
#include "TMyList.h"
#include "TestDatabase.h"
#include "TestWindows.h"
#include "TfrmAuth.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The log-in-as dialog, opened by the main window's command for a listed person,
// against the real server and the demo directory.
class tst_Auth : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // The program connected to the demo directory with nobody logged in, the
    // entry `name` selected in its list.
    void startWithSelected(const TestWindows &windows, const QString &name)
    {
        const db::ConnectionSettings s = m_db->client();
        QVERIFY(SettingsFile::write(windows.program().filePath(QStringLiteral("velmo.ini")),
                                    {QStringLiteral("server.ip=") + s.server,
                                     QStringLiteral("server.port=") + QString::number(s.port),
                                     QStringLiteral("server.db=") + s.database,
                                     QStringLiteral("server.username=") + s.username,
                                     QStringLiteral("server.password=") + s.password}));
        TestWindows::create();
        frmStart->show();
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->ScrollBar->Entry(name), 15000);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(frmStart->auth_id, -1);
        frmStart->selected = frmStart->ScrollBar->Entry(name);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        // No network login: nobody is logged in when the list is shown.
        qputenv("USERDOMAIN", "TEST");
        qputenv("USERNAME", "nobody");
    }

    void logInAs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("success");

        QTest::newRow("right password") << "demo" << true;
        QTest::newRow("spaces around it") << "  demo " << true;
        QTest::newRow("wrong password") << "demo1" << false;
        QTest::newRow("empty password") << "" << false;
        // Typing stops at 32 characters: what is past them never reaches the login.
        QTest::newRow("longer than 32") << QString(32, u'x') + QStringLiteral("demo") << false;
    }

    void logInAs()
    {
        QFETCH(QString, typed);
        QFETCH(bool, success);
        TestWindows windows;
        startWithSelected(windows, QStringLiteral("item2"));
        if (QTest::currentTestFailed())
            return;
        const QByteArray onDisk = fileBytes(frmStart->store_settings);
        QVERIFY(!onDisk.isEmpty());

        // The dialog is modal: it is driven from inside its own event loop.
        bool shown = false;
        QString title, info;
        int passwordLength = -1;
        bool stillOpen = false;
        QTimer::singleShot(0, this, [&] {
            TfrmAuth *d = frmStart->myAuth;
            if (!d)
                return;
            shown = d->isVisible() && d->windowTitle() == QStringLiteral("Авторизация") &&
                    d->size() == QSize(470, 158) && d->focusWidget() == d->EditPassword;
            title = d->EditTitle->text();
            QTest::keyClicks(d->EditPassword, typed);
            passwordLength = int(d->EditPassword->text().size());
            QPointer<TfrmAuth> alive(d);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            if (alive) {
                stillOpen = alive->isVisible();
                info = alive->LabelInfo->text();
                alive->close();
            }
        });
        frmStart->RunAction(frmStart->actLogAs);
        QVERIFY(frmStart->myAuth.isNull());

        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("Соколов Михаил Андреевич"));
        QCOMPARE(passwordLength, qMin(int(typed.size()), 32));
        const QStringList log = frmStart->log_full();
        const bool logged =
            log.last().endsWith(QStringLiteral(": Авторизованы: Соколов Михаил Андреевич"));
        QCOMPARE(logged, success);
        QCOMPARE(stillOpen, !success);
        if (success) {
            QCOMPARE(frmStart->auth_id, 2);
            QCOMPARE(frmStart->Settings.value(QStringLiteral("auth.id")), QStringLiteral("2"));
            QCOMPARE(frmStart->Settings.value(QStringLiteral("auth.pid")),
                     TfrmConnect::GetPID(2, QStringLiteral("demo")));
            // Kept in memory; the file changes at the next save of the settings.
            QCOMPARE(fileBytes(frmStart->store_settings), onDisk);
            frmStart->SaveSettings();
            QStringList lines;
            QVERIFY(SettingsFile::read(frmStart->store_settings, lines));
            QCOMPARE(NameValueList(lines).value(QStringLiteral("auth.id")), QStringLiteral("2"));
        } else {
            QCOMPARE(info, QStringLiteral("Ошибка авторизации"));
            QCOMPARE(frmStart->auth_id, -1);
            QVERIFY(frmStart->Settings.value(QStringLiteral("auth.id")).isEmpty());
        }
        TestWindows::destroy();
    }

    // Another login that succeeds while the dialog waits is not the dialog's:
    // a wrong password stays wrong.
    void anotherLoginDuringTheWait()
    {
        TestWindows windows;
        startWithSelected(windows, QStringLiteral("item2"));
        if (QTest::currentTestFailed())
            return;
        QString info;
        QTimer::singleShot(0, this, [&] {
            TfrmAuth *d = frmStart->myAuth;
            if (!d)
                return;
            QTest::keyClicks(d->EditPassword, QStringLiteral("wrong"));
            // Lands after the dialog's own answer, while a bounded wait would still run.
            QTimer::singleShot(300, frmConnect, [] {
                frmConnect->DoAuth(1, TfrmConnect::GetPID(1, QStringLiteral("demo")));
            });
            QPointer<TfrmAuth> alive(d);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            if (alive) {
                info = alive->LabelInfo->text();
                alive->close();
            }
        });
        frmStart->RunAction(frmStart->actLogAs);
        QCOMPARE(info, QStringLiteral("Ошибка авторизации"));
        QVERIFY(frmStart->Settings.value(QStringLiteral("auth.id")).isEmpty());
        QVERIFY(frmStart->Settings.value(QStringLiteral("auth.pid")).isEmpty());
        TestWindows::destroy();
    }
};

QTEST_MAIN(tst_Auth)
#include "tst_auth.moc"
