#include "connect/SettingsFile.h"
#include "connect/TfrmAuth.h"
#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/MessageBoxes.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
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

    // Opens the dialog with the main window's command and runs `step` in it
    // while it is up (it is modal); returns once the dialog is gone.
    void inDialog(const std::function<void(TfrmAuth *)> &step)
    {
        QTimer::singleShot(0, this, [&] {
            if (TfrmAuth *d = frmStart->myAuth)
                step(d);
        });
        frmStart->RunAction(frmStart->actLogAs);
    }

    // How long the server takes before it runs the real `auth`.
    void serverAnswersAfter(double seconds)
    {
        QVERIFY(m_db->exec(QStringLiteral("UPDATE fx_auth SET delay = %1;").arg(seconds)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        // The real `auth`, with a delay in front of it when a case asks for one.
        QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE fx_auth (delay DECIMAL(4,2) NOT NULL); "
                                          "INSERT INTO fx_auth VALUES (0);")));
        QVERIFY(m_db->wrapProcedure(QStringLiteral("auth"),
                                    QStringLiteral("DO SLEEP((SELECT delay FROM fx_auth));")));
        // No network login: nobody is logged in when the list is shown.
        qputenv("USERDOMAIN", "TEST");
        qputenv("USERNAME", "nobody");
    }

    void cleanup() { TestWindows::destroy(); }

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
        qint64 answeredAfter = -1;
        int infoWidth = -1;
        QTimer::singleShot(0, this, [&] {
            TfrmAuth *d = frmStart->myAuth;
            if (!d)
                return;
            shown = d->isVisible() && d->windowTitle() == QStringLiteral("Авторизация") &&
                    d->size() == QSize(470, 158) && d->focusWidget() == d->EditPassword;
            infoWidth = d->LabelInfo->width();
            title = d->EditTitle->text();
            QTest::keyClicks(d->EditPassword, typed);
            passwordLength = int(d->EditPassword->text().size());
            QPointer<TfrmAuth> alive(d);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            answeredAfter = clock.elapsed();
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
            // However fast the server says no, the answer takes its full second.
            QVERIFY2(answeredAfter >= 1000, qPrintable(QString::number(answeredAfter)));
            QCOMPARE(frmStart->auth_id, -1);
            QVERIFY(frmStart->Settings.value(QStringLiteral("auth.id")).isEmpty());
        }
        QCOMPARE(infoWidth, 120);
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
    }

    // A server slower than the dialog's wait: the answer decides when it comes,
    // and nothing is shown for an attempt that has not failed.
    void slowServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("success");
        QTest::newRow("right password") << "demo" << true;
        QTest::newRow("wrong password") << "demo1" << false;
    }

    void slowServer()
    {
        QFETCH(QString, typed);
        QFETCH(bool, success);
        TestWindows windows;
        startWithSelected(windows, QStringLiteral("item2"));
        if (QTest::currentTestFailed())
            return;
        serverAnswersAfter(1.6);
        QString infoAfterWait = QStringLiteral("closed");
        bool okAfterWait = true;
        QString infoAtAnswer;
        bool okAtAnswer = false;
        qint64 answeredAfter = -1;
        inDialog([&](TfrmAuth *d) {
            QPointer<TfrmAuth> alive(d);
            QTest::keyClicks(d->EditPassword, typed);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            if (!alive)
                return;
            infoAfterWait = alive->LabelInfo->text();
            okAfterWait = alive->btnOk->isEnabled();
            if (QTest::qWaitFor(
                    [&] {
                        return !alive || !alive->isVisible() || !alive->LabelInfo->text().isEmpty();
                    },
                    5000))
                answeredAfter = clock.elapsed();
            if (alive && alive->isVisible()) {
                infoAtAnswer = alive->LabelInfo->text();
                okAtAnswer = alive->btnOk->isEnabled();
                alive->close();
            }
        });
        serverAnswersAfter(0);
        QVERIFY(frmStart->myAuth.isNull());
        // The wait is over and the answer is still out: no verdict yet, no second try.
        QCOMPARE(infoAfterWait, QString());
        QVERIFY(!okAfterWait);
        QVERIFY(answeredAfter >= 1500);
        if (success) {
            // The dialog closed itself when the login came in, and kept it.
            QVERIFY(infoAtAnswer.isEmpty());
            QCOMPARE(frmStart->auth_id, 2);
            QCOMPARE(frmStart->Settings.value(QStringLiteral("auth.id")), QStringLiteral("2"));
            QCOMPARE(frmStart->Settings.value(QStringLiteral("auth.pid")),
                     TfrmConnect::GetPID(2, QStringLiteral("demo")));
            QVERIFY(frmStart->log_full().last().endsWith(
                QStringLiteral(": Авторизованы: Соколов Михаил Андреевич")));
        } else {
            QCOMPARE(infoAtAnswer, QStringLiteral("Ошибка авторизации"));
            QVERIFY(okAtAnswer);
            QCOMPARE(frmStart->auth_id, -1);
            QVERIFY(frmStart->Settings.value(QStringLiteral("auth.id")).isEmpty());
        }
    }

    // A stored picture that is no picture: the user logs in without one.
    void pictureThatDoesNotDecode()
    {
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE items SET image = REPEAT('x', 40) WHERE rec_no = 3;")));
        TestWindows windows;
        startWithSelected(windows, QStringLiteral("item3"));
        if (QTest::currentTestFailed())
            return;
        QString info;
        inDialog([&](TfrmAuth *d) {
            QPointer<TfrmAuth> alive(d);
            QTest::keyClicks(d->EditPassword, QStringLiteral("demo"));
            QTest::keyClick(d->EditPassword, Qt::Key_Return);
            if (!QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 5000)) {
                info = alive->LabelInfo->text();
                alive->close();
            }
        });
        QCOMPARE(info, QString());
        QCOMPARE(frmStart->auth_id, 3);
        QCOMPARE(frmStart->auth_title, QStringLiteral("Лебедева Ольга Сергеевна"));
        QVERIFY(frmStart->auth_image.isNull());
        QCOMPARE(frmStart->Settings.value(QStringLiteral("auth.id")), QStringLiteral("3"));
    }

    // A host locked out of the record: the server says so, and the user reads
    // it, the right password too.
    void lockedOut()
    {
        TestWindows windows;
        startWithSelected(windows, QStringLiteral("item2"));
        if (QTest::currentTestFailed())
            return;
        // One wrong password is enough to lock this host out here.
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE settings SET value = '1' WHERE name = 'login_fail_limit';")));
        auto restore = qScopeGuard([this] {
            m_db->exec(QStringLiteral("UPDATE settings SET value = '10' WHERE name = "
                                      "'login_fail_limit'; DELETE FROM login_failures;"));
        });
        MessageBoxes boxes;
        QStringList infos;
        inDialog([&](TfrmAuth *d) {
            QPointer<TfrmAuth> alive(d);
            for (const QString &typed : {QStringLiteral("wrong"), QStringLiteral("demo")}) {
                alive->EditPassword->clear();
                QTest::keyClicks(alive->EditPassword, typed);
                QTest::mouseClick(alive->btnOk, Qt::LeftButton);
                // The box is answered as it comes; the dialog stays for another try.
                const qsizetype before = infos.size();
                if (!QTest::qWaitFor([&] { return boxes.texts.size() > before; }, 3000) || !alive)
                    break;
                infos << alive->LabelInfo->text();
            }
            if (alive)
                alive->close();
        });
        const QString locked =
            QStringLiteral("Ошибка. Слишком много неверных попыток, повторите через 1 мин");
        QCOMPARE(boxes.texts, (QStringList{locked, locked}));
        QCOMPARE(infos, (QStringList{"Ошибка авторизации", "Ошибка авторизации"}));
        QCOMPARE(frmStart->auth_id, -1);
    }
};

QTEST_MAIN(tst_Auth)
#include "tst_auth.moc"
