#include "connect/SettingsFile.h"
#include "connect/TCheckMark.h"
#include "connect/TfrmConnect.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/NameValueList.h"
#include "platform/db/Query.h"
#include "support/LocalPorts.h"
#include "support/MessageBoxes.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kAdmin = QStringLiteral("Громов Алексей Викторович");
const QString kDirector = QStringLiteral("Соколов Михаил Андреевич");

// Types into an edit key by key, as a user does; letters beyond ASCII too.
void type(QLineEdit *edit, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces what an edit holds by typing.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    type(edit, text);
}

// Clicks into the password box, types, and leaves the box with Tab: the
// password is typed to the end.
void typePassword(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    retype(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
}

// A port of this host that takes connections and never says a word.
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost); }

protected:
    void incomingConnection(qintptr socket) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(socket);
    }
};

} // namespace

// The connection settings window against the real server: presets from files,
// the connection test's marks, saving and discarding.
class tst_ConnectSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    QTemporaryDir m_presets;

    QString settingsPath() const
    {
        return m_windows->documents().filePath(QStringLiteral("velmo/velmo.ini"));
    }

    // A preset folder holding velmo.ini with these lines.
    QString presetFolder(const QString &name, const QStringList &lines) const
    {
        QDir(m_presets.path()).mkpath(name);
        const QString folder = m_presets.filePath(name);
        if (!SettingsFile::write(folder + QStringLiteral("/velmo.ini"), lines))
            qFatal("cannot write the preset");
        return folder;
    }

    QStringList serverPreset(const QString &server, int port) const
    {
        db::ConnectionSettings s = m_db->client();
        s.server = server;
        s.port = port;
        return TestWindows::serverSettings(s);
    }

    QStringList goodPreset() const
    {
        return serverPreset(m_db->client().server, m_db->client().port);
    }

    // Starts the program without a settings file: its activation opens the window.
    static TfrmConnectSettings *start()
    {
        TestWindows::create();
        frmStart->show();
        if (!QTest::qWaitFor([] { return !frmStart->myConnectSettings.isNull(); }, 5000))
            return nullptr;
        return frmStart->myConnectSettings;
    }

    // The window of the first start with the administrator's name and right
    // password typed and `folder` as the address; null unless the password
    // was verified.
    static TfrmConnectSettings *startVerified(const QString &folder)
    {
        TfrmConnectSettings *w = start();
        if (!w)
            return nullptr;
        type(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        type(w->EditURL, folder);
        if (!QTest::qWaitFor([w] { return w->Check3->opacity() == 1.0; }, 5000) ||
            !TestWindows::waitForTasks())
            return nullptr;
        return w;
    }

    // A value of the settings file as it was written last.
    QString savedSetting(const QString &name) const
    {
        QStringList lines;
        SettingsFile::read(settingsPath(), lines);
        return NameValueList(lines).value(name);
    }

    // The program started with the administrator's stored login and the
    // preset folder as its last address, logged in and showing the list.
    void startLoggedIn(const QString &folder)
    {
        QVERIFY(m_windows->writeProgramSettings(
            m_db->client(),
            {QStringLiteral("server.auto=") + folder, QStringLiteral("auth.id=1"),
             QStringLiteral("auth.pid=") + TfrmConnect::GetPID(1, QStringLiteral("demo")),
             QStringLiteral("auth.branch=5")}));
        TestWindows::create();
        frmStart->show();
        QTRY_VERIFY_WITH_TIMEOUT(
            frmStart->auth_isadmin && frmStart->ScrollBar->Entry(QStringLiteral("item14")), 15000);
        QVERIFY(TestWindows::waitForTasks());
    }

    // The connection settings window opened from the main window.
    static TfrmConnectSettings *openSettings()
    {
        frmStart->RunAction(frmStart->actConnectSettings);
        TfrmConnectSettings *w = frmStart->myConnectSettings;
        if (w && !QTest::qWaitForWindowActive(w))
            return nullptr;
        return w;
    }

    // The commands of an entry's menu that are enabled, as the user sees them
    // when opening it with the right button.
    static QStringList enabledInEntryMenu(const QString &name)
    {
        TMyItem *entry = frmStart->ScrollBar->Entry(name);
        if (!entry)
            return {QStringLiteral("no entry")};
        QWidget *viewport = frmStart->ScrollBar->viewport();
        const QPoint at = frmStart->ScrollBar->EntryRect(entry).topLeft() + QPoint(60, 20);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QStringList enabled;
        if (QTest::qWaitFor([] { return frmStart->pmListItem->isVisible(); })) {
            for (QAction *a : frmStart->pmListItem->actions()) {
                if (a->isVisible() && a->isEnabled() && !a->isSeparator())
                    enabled << a->text();
            }
            frmStart->pmListItem->close();
        }
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        return enabled;
    }

    // Failed token checks the server holds against record `rec_no`: those it
    // counts towards a lock-out, and the lock-outs they led to.
    int failures(int rec_no) const
    {
        return m_db
            ->scalar(QStringLiteral("SELECT IFNULL(SUM(failures + locks), 0) FROM login_failures "
                                    "WHERE rec_no = %1;")
                         .arg(rec_no))
            .toInt();
    }

    // Waits until the address was handled and any connection test it led to is over.
    static void settle(TfrmConnectSettings *w)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerPreset->isActive(), 5000);
        if (w->btnOk->isEnabled())
            QTRY_VERIFY_WITH_TIMEOUT(!w->TimerTest->isActive(), 5000);
        QVERIFY(TestWindows::waitForTasks());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("INSERT INTO items (branch, title, pid) VALUES "
                                    "(5, 'Двойник', MD5('100demo')), (5, 'Двойник', '')"));
        query.execute();
        // No network login here: the log-in state stays for the dialog to make.
        qputenv("USERDOMAIN", "TEST");
        qputenv("USERNAME", "nobody");
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        // Each case starts with a clean slate of failed logins.
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM login_failures;")));
    }

    void cleanup()
    {
        TestWindows::destroy();
        m_windows.reset();
    }

    void firstStartOpensOneWindow()
    {
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Настройки подключения"));
        QCOMPARE(w->size(), QSize(319, 199));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->btnOk->text(), QStringLiteral("Сохранить"));
        QCOMPARE(w->btnClose->text(), QStringLiteral("Отмена"));
        QVERIFY(!w->btnOk->isEnabled());
        QCOMPARE(w->EditUserPassword->echoMode(), QLineEdit::Password);
        QVERIFY(w->EditURL->hasFocus());

        // Coming back to the main window while the connection is unusable opens
        // no second window.
        frmStart->activateWindow();
        QTRY_VERIFY(frmStart->isActiveWindow());
        QTest::qWait(100);
        QCOMPARE(frmStart->findChildren<TfrmConnectSettings *>().size(), 1);
    }

    void presetFromFile_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("typed"); // "%1" stands for the preset folder
        QTest::addColumn<double>("check1");
        QTest::addColumn<QStringList>("server"); // server, port, database, user, password

        const QStringList whole{"server.ip=db.example",   "server.port=3307",
                                "server.db=velmo",        "server.username=client",
                                "server.password=secret", "other.key=1"};
        QTest::newRow("folder") << whole << " %1 " << 1.0
                                << QStringList{"db.example", "3307", "velmo", "client", "secret"};
        QTest::newRow("file named")
            << whole << "%1/velmo.ini" << 1.0
            << QStringList{"db.example", "3307", "velmo", "client", "secret"};
        QTest::newRow("spaces around values, no port")
            << QStringList{"server.ip= db.example ", "server.db= velmo\t",
                           "server.password=  secret "}
            << "%1" << 1.0 << QStringList{"db.example", "3306", "velmo", "", "secret"};
        QTest::newRow("no database")
            << QStringList{"server.ip=db.example", "server.port=3307"} << "%1" << 0.1
            << QStringList{"db.example", "3307", "", "", ""};
        QTest::newRow("no such file") << QStringList{} << "%1/nowhere" << 0.0 << QStringList{};
        QTest::newRow("a folder named velmo.ini")
            << QStringList{} << "%1/dir/velmo.ini" << 0.0 << QStringList{};
    }

    void presetFromFile()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, typed);
        QFETCH(double, check1);
        QFETCH(QStringList, server);
        const QString folder = presetFolder(QString::fromLatin1(QTest::currentDataTag()), lines);
        if (lines.isEmpty()) {
            QFile::remove(folder + QStringLiteral("/velmo.ini"));
            QDir(folder).mkpath(QStringLiteral("dir/velmo.ini"));
        }
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditURL, typed.arg(folder));
        QVERIFY(!w->btnOk->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerPreset->isActive(), 3000);
        QCOMPARE(w->Check1->opacity(), check1);
        QCOMPARE(w->btnOk->isEnabled(), check1 == 1.0);
        QCOMPARE(w->TimerTest->isActive(), check1 == 1.0);
        if (!server.isEmpty()) {
            QCOMPARE((QStringList{w->_server, QString::number(w->_port), w->_database, w->_username,
                                  w->_password}),
                     server);
            QCOMPARE(w->inifile.lines(), lines);
        }
    }

    void marks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<double>("check2");
        QTest::addColumn<double>("check3");

        QTest::newRow("right user and password") << kAdmin << "demo" << true << 1.0 << 1.0;
        QTest::newRow("by e-mail, spaces around") << " a.gromov@velmo-demo.ru "
                                                  << " demo " << true << 1.0 << 1.0;
        QTest::newRow("wrong password") << kAdmin << "demo1" << true << 1.0 << 0.0;
        QTest::newRow("unknown user") << "Никто"
                                      << "demo" << true << 0.0 << 0.0;
        QTest::newRow("several users") << "Двойник"
                                       << "demo" << true << 0.0 << 0.0;
        QTest::newRow("empty user") << ""
                                    << "" << true << 0.0 << 0.0;
        QTest::newRow("server unreachable") << kAdmin << "demo" << false << 0.0 << 0.0;
    }

    void marks()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(double, check2);
        QFETCH(double, check3);
        const QString folder = presetFolder(
            QStringLiteral("marks"),
            reachable ? goodPreset()
                      : serverPreset(QStringLiteral("127.0.0.1"), LocalPorts::closed()));
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditTitle, user);
        typePassword(w->EditUserPassword, password);
        type(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check2->opacity(), check2);
        QCOMPARE(w->Check3->opacity(), check3);
        if (check3 == 1.0) {
            QCOMPARE(w->_id, 1);
            QCOMPARE(w->_branch, 5);
            QCOMPARE(w->_pid, TfrmConnect::GetPID(1, QStringLiteral("demo")));
        }
        if (!reachable)
            QVERIFY(frmStart->log_full().join(u'\n').contains(QStringLiteral("127.0.0.1")));
    }

    void save_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("shownBranch");
        QTest::addColumn<int>("authId");
        QTest::addColumn<int>("branchId");

        QTest::newRow("verified, no branch shown") << "demo" << -1 << 1 << 5;
        QTest::newRow("verified, a branch shown") << "demo" << 3 << 1 << 3;
        QTest::newRow("password not verified") << "wrong" << -1 << -1 << -1;
    }

    void save()
    {
        QFETCH(QString, password);
        QFETCH(int, shownBranch);
        QFETCH(int, authId);
        QFETCH(int, branchId);
        const QString folder =
            presetFolder(QStringLiteral("save"), goodPreset() << QStringLiteral("start.kinds=1,2")
                                                              << QStringLiteral("auth.id=77"));
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        frmStart->branch_id = shownBranch;
        type(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, password);
        const QString typed = folder + QStringLiteral("/ ");
        type(w->EditURL, typed);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check3->opacity(), authId == 1 ? 1.0 : 0.0);
        QPointer<TfrmConnectSettings> window(w);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        QTRY_VERIFY(window.isNull());

        const db::ConnectionSettings &s = frmConnect->myConnection.settings();
        QCOMPARE(s.server, m_db->client().server);
        QCOMPARE(s.port, m_db->client().port);
        QCOMPARE(s.database, m_db->client().database);
        QCOMPARE(frmConnect->server_auto, typed);
        QCOMPARE(frmStart->auth_id, authId);
        QCOMPARE(frmStart->branch_id, branchId);
        QVERIFY(frmConnect->TimerStart->isActive());

        QStringList lines;
        QVERIFY(SettingsFile::read(settingsPath(), lines));
        const NameValueList file(lines);
        QCOMPARE(file.value(QStringLiteral("server.db")), s.database);
        QCOMPARE(file.value(QStringLiteral("server.password")), s.password);
        QCOMPARE(file.value(QStringLiteral("server.auto")), typed);
        QCOMPARE(file.value(QStringLiteral("start.kinds")), QStringLiteral("1,2"));
        // The preset's own login key is overwritten by the login now in force.
        QCOMPARE(file.value(QStringLiteral("auth.id")), QString::number(authId));
        if (authId == 1)
            QCOMPARE(file.value(QStringLiteral("auth.pid")),
                     TfrmConnect::GetPID(1, QStringLiteral("demo")));
        // A branch already shown is the user's choice: saving does not store another.
        QCOMPARE(file.integer(QStringLiteral("branches.id"), -1), shownBranch > 0 ? -1 : branchId);
        // The start-up chain runs again with the new connection.
        QTRY_VERIFY_WITH_TIMEOUT(
            frmStart->log_full().join(u'\n').contains(QStringLiteral("Типы загружены")), 10000);
    }

    void discard_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Отмена") << false;
        QTest::newRow("close box") << true;
    }

    void discard()
    {
        QFETCH(bool, closeBox);
        const QString folder = presetFolder(QStringLiteral("discard"), goodPreset());
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        type(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check3->opacity(), 1.0);
        QPointer<TfrmConnectSettings> window(w);
        if (closeBox)
            w->close();
        else
            QTest::mouseClick(w->btnClose, Qt::LeftButton);
        QTRY_VERIFY(window.isNull());
        QVERIFY(frmConnect->myConnection.settings().server.isEmpty());
        QVERIFY(frmConnect->server_auto.isEmpty());
        QCOMPARE(frmStart->auth_id, -1);
        QVERIFY(frmStart->Settings.value(QStringLiteral("server.db")).isEmpty());
        QVERIFY(!QFile::exists(settingsPath()));
    }

    // A test still connecting when a newer one starts: only the newer one's
    // marks stand.
    void staleTestDropped()
    {
        SilentServer silent;
        QVERIFY(silent.isListening());
        const QString slow = presetFolder(
            QStringLiteral("slow"), serverPreset(QStringLiteral("127.0.0.1"), silent.serverPort()));
        const QString good = presetFolder(QStringLiteral("good"), goodPreset());
        TestWindows::create();
        db::ConnectionSettings timeouts = frmConnect->myConnection.settings();
        timeouts.connectTimeoutSeconds = 5;
        timeouts.readTimeoutSeconds = 5;
        frmConnect->SetTemplate(timeouts);
        frmStart->RunAction(frmStart->actConnectSettings);
        TfrmConnectSettings *w = frmStart->myConnectSettings;
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        type(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        type(w->EditURL, slow);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerTest->isActive(), 3000);
        QVERIFY(frmStart->HasRunningTasks());

        retype(w->EditURL, good);
        QVERIFY(!w->btnOk->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->Check3->opacity() == 1.0, 5000);
        // The first test is still waiting for its server.
        QVERIFY(frmStart->HasRunningTasks());
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(w->Check2->opacity(), 1.0);
        QCOMPARE(w->Check3->opacity(), 1.0);
        QCOMPARE(w->_server, m_db->client().server);
    }

    // A verdict reached for other boxes is never saved as the login: the edit
    // that changes what was tested takes it away at once.
    void staleVerdictNotSaved_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("user and password retyped") << "user";
        QTest::newRow("password retyped") << "password";
        QTest::newRow("another server") << "address";
    }

    void staleVerdictNotSaved()
    {
        QFETCH(QString, change);
        const QString folder = presetFolder(QStringLiteral("stale"), goodPreset());
        const QString elsewhere =
            presetFolder(QStringLiteral("elsewhere"),
                         serverPreset(QStringLiteral("127.0.0.1"), LocalPorts::closed()));
        TfrmConnectSettings *w = startVerified(folder);
        QVERIFY(w);

        QLineEdit *enterIn = w->EditUserPassword;
        if (change == QLatin1String("user")) {
            retype(w->EditTitle, kDirector);
            retype(w->EditUserPassword, QStringLiteral("nope"));
        } else if (change == QLatin1String("password")) {
            retype(w->EditUserPassword, QStringLiteral("nope"));
        } else {
            retype(w->EditURL, elsewhere);
            // The new preset is read: "Сохранить" is on offer again.
            QTRY_VERIFY_WITH_TIMEOUT(w->btnOk->isEnabled(), 3000);
            enterIn = w->EditURL;
        }
        const double markAfterEdit = w->Check3->opacity();
        // Enter at once, before the next test could have begun.
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(enterIn, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QCOMPARE(frmStart->auth_id, -1);
        QCOMPARE(savedSetting(QStringLiteral("auth.id")), QStringLiteral("-1"));
        // The mark went with the edit.
        QCOMPARE(markAfterEdit, 0.0);
    }

    // An edit that ends where it began leaves the verdict standing: the mark
    // stays, and "Сохранить" adopts the verified login.
    void noOpEditKeepsVerifiedLogin_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("tabFirst"); // the box is left before Enter
        QTest::newRow("same password retyped, Enter") << "password" << false;
        QTest::newRow("same password retyped, Tab") << "password" << true;
        QTest::newRow("a blank after the user name") << "user" << false;
        QTest::newRow("same address retyped") << "address" << false;
    }

    void noOpEditKeepsVerifiedLogin()
    {
        QFETCH(QString, edit);
        QFETCH(bool, tabFirst);
        const QString folder = presetFolder(QStringLiteral("no-op"), goodPreset());
        TfrmConnectSettings *w = startVerified(folder);
        QVERIFY(w);

        QLineEdit *box = w->EditUserPassword;
        if (edit == QLatin1String("password")) {
            QTest::mouseClick(box, Qt::LeftButton);
            retype(box, QStringLiteral("demo"));
        } else if (edit == QLatin1String("user")) {
            box = w->EditTitle;
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_End);
            type(box, QStringLiteral(" "));
        } else {
            box = w->EditURL;
            QTest::mouseClick(box, Qt::LeftButton);
            retype(box, folder);
            QTRY_VERIFY_WITH_TIMEOUT(w->btnOk->isEnabled(), 3000);
        }
        if (tabFirst) {
            QTest::keyClick(box, Qt::Key_Tab);
            QTRY_COMPARE_WITH_TIMEOUT(w->Check3->opacity(), 1.0, 3000);
            QTest::mouseClick(box, Qt::LeftButton);
        }
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QCOMPARE(frmStart->auth_id, 1);
        QCOMPARE(savedSetting(QStringLiteral("auth.id")), QStringLiteral("1"));
    }

    // A pause in the typing tries the password, so the right one shows its mark
    // soon after the user stops; a password judged once is not sent again.
    void passwordTriedAfterPause()
    {
        const QString folder = presetFolder(QStringLiteral("pause"), goodPreset());
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditTitle, kAdmin);
        type(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check2->opacity(), 1.0, 5000);
        QVERIFY(TestWindows::waitForTasks());
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        type(w->EditUserPassword, QStringLiteral("dem"));
        QTRY_COMPARE_WITH_TIMEOUT(failures(1), 1, 3000);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(w->Check3->opacity(), 0.0);

        type(w->EditUserPassword, QStringLiteral("o"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Check3->opacity(), 1.0, 2500);
        QVERIFY(w->EditUserPassword->hasFocus());
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(failures(1), 0);

        // Back to the wrong one and on to the right one: each verdict stands at
        // once, and the server is not asked again.
        QTest::keyClick(w->EditUserPassword, Qt::Key_Backspace);
        QCOMPARE(w->Check3->opacity(), 0.0);
        QTest::qWait(1500);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(failures(1), 0);
        type(w->EditUserPassword, QStringLiteral("o"));
        QCOMPARE(w->Check3->opacity(), 1.0);
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(w->EditUserPassword, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QCOMPARE(frmStart->auth_id, 1);
    }

    // Against the real throttle: a password typed slowly is tried at a few
    // pauses only, far below the lock-out; a finished one is tried once, and
    // the right one then logs in.
    void slowTypingLocksNobodyOut()
    {
        const QString folder = presetFolder(QStringLiteral("typing"), goodPreset());
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditTitle, kAdmin);
        type(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check2->opacity(), 1.0, 5000);
        MessageBoxes boxes;
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        // A pause after every key, each longer than the test's debounce.
        for (const QChar c : QStringLiteral("wrongpasswor")) {
            type(w->EditUserPassword, QString(c));
            QTest::qWait(1200);
        }
        QVERIFY(TestWindows::waitForTasks());
        const int tried = failures(1);
        QVERIFY2(tried > 0 && tried <= TfrmConnectSettings::kAutomaticTries,
                 qPrintable(QString::number(tried)));
        QCOMPARE(w->Check3->opacity(), 0.0);

        QTest::keyClick(w->EditUserPassword, Qt::Key_Tab);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(failures(1), tried + 1);
        QCOMPARE(w->Check2->opacity(), 1.0);
        QCOMPARE(w->Check3->opacity(), 0.0);
        QVERIFY(boxes.texts.isEmpty());

        // The right one then logs in, on Enter straight after typing.
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        retype(w->EditUserPassword, QStringLiteral("demo"));
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(w->EditUserPassword, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QCOMPARE(frmStart->auth_id, 1);
        QCOMPARE(failures(1), 0);
        QVERIFY(boxes.texts.isEmpty());
    }

    // Guessing stays as hard as the server makes it: finished wrong passwords
    // count, and once locked out the user reads why, the right password too.
    void lockedOutUserIsTold()
    {
        const int limit =
            m_db->scalar(
                    QStringLiteral("SELECT value FROM settings WHERE name = 'login_fail_limit';"))
                .toInt();
        QVERIFY(limit > 0);
        const QString folder = presetFolder(QStringLiteral("locked"), goodPreset());
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        type(w->EditTitle, kAdmin);
        type(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check2->opacity(), 1.0, 5000);
        MessageBoxes boxes;
        for (int i = 1; i <= limit; ++i) {
            typePassword(w->EditUserPassword, QStringLiteral("guess%1").arg(i));
            QVERIFY(TestWindows::waitForTasks());
        }
        QCOMPARE(w->Check3->opacity(), 0.0);
        const QString locked =
            QStringLiteral("Ошибка. Слишком много неверных попыток, повторите через 1 мин");
        QTRY_COMPARE(boxes.texts, QStringList{locked});

        // The right password is refused as well, and saving keeps the connection only.
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        retype(w->EditUserPassword, QStringLiteral("demo"));
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(w->EditUserPassword, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QTRY_COMPARE(boxes.texts, (QStringList{locked, locked}));
        QCOMPARE(frmStart->auth_id, -1);
        QCOMPARE(frmConnect->myConnection.settings().database, m_db->client().database);
    }

    // Opened while logged in, the window names the user and has no password:
    // the user is looked up, no password is tried.
    void openedWhileLoggedInTriesNoPassword()
    {
        const QString folder = presetFolder(QStringLiteral("logged-in"), goodPreset());
        startLoggedIn(folder);
        if (QTest::currentTestFailed())
            return;
        TfrmConnectSettings *w = openSettings();
        QVERIFY(w);
        QCOMPARE(w->EditTitle->text(), kAdmin);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check2->opacity(), 1.0, 5000);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(w->Check3->opacity(), 0.0);
        QCOMPARE(failures(1), 0);
    }

    // The login "Сохранить" adopts is put in force whole: name and rights come
    // with the record number, not a start-up chain later.
    void savedLoginIsWhole()
    {
        const QString folder = presetFolder(QStringLiteral("whole"), goodPreset());
        startLoggedIn(folder);
        if (QTest::currentTestFailed())
            return;
        TfrmConnectSettings *w = openSettings();
        QVERIFY(w);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 5000);
        QTest::mouseClick(w->EditTitle, Qt::LeftButton);
        retype(w->EditTitle, kDirector);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Check3->opacity(), 1.0, 5000);
        int id = -1;
        QString title;
        bool admin = true;
        bool addEnabled = true;
        connect(w, &QDialog::finished, this, [&] {
            id = frmStart->auth_id;
            title = frmStart->auth_title;
            admin = frmStart->auth_isadmin;
            addEnabled = frmStart->actListAdd->isEnabled();
        });
        QPointer<TfrmConnectSettings> window(w);
        QTest::keyClick(w->EditUserPassword, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QCOMPARE(id, 2);
        QCOMPARE(title, kDirector);
        QVERIFY(!admin);
        QVERIFY(!addEnabled);
    }

    // A login that fails leaves nobody logged in: none of the administrator's
    // commands stay on offer.
    void failedLoginLeavesNoRights()
    {
        const QString folder = presetFolder(QStringLiteral("failed"), goodPreset());
        startLoggedIn(folder);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(enabledInEntryMenu(QStringLiteral("item14")).contains(QStringLiteral("Удалить")));
        // The administrator's password is changed elsewhere; this program still
        // holds the old token, and saves its connection again.
        QVERIFY(
            m_db->exec(QStringLiteral("UPDATE items SET pid = MD5('1changed') WHERE rec_no = 1;")));
        TfrmConnectSettings *w = openSettings();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->btnOk->isEnabled(), 5000);
        QPointer<TfrmConnectSettings> window(w);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(frmStart->auth_id, -1, 5000);
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(
            m_db->exec(QStringLiteral("UPDATE items SET pid = MD5('1demo') WHERE rec_no = 1;")));

        QVERIFY(!frmStart->auth_isadmin);
        QVERIFY(frmStart->auth_title.isEmpty());
        const QStringList enabled = enabledInEntryMenu(QStringLiteral("item14"));
        QVERIFY2(enabled.contains(QStringLiteral("Копировать")) &&
                     !enabled.contains(QStringLiteral("Добавить")) &&
                     !enabled.contains(QStringLiteral("Переименовать")) &&
                     !enabled.contains(QStringLiteral("Удалить")),
                 qPrintable(enabled.join(u',')));
    }
};

QTEST_MAIN(tst_ConnectSettings)
#include "tst_connectsettings.moc"
