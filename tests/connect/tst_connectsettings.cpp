/*
 * Drives the connection settings window against the fixture's database. Most cases open the window
 * with start(), type into its fields, wait for the preset timer and the connection test, then
 * compare the opacity of the three check marks, the Ok button and the values the window took from
 * the preset. presetFromFile covers how a typed folder or file becomes a preset. marks covers what
 * the user name and password do to the second and third marks. save and discard cover what reaches
 * the connection, the main window and the settings file. staleTestDropped covers two connection
 * tests that overlap.
 */
#include "connect/ConnectSettingsFixture.h"
#include "support/LocalPorts.h"

#include <QTest>

// The connection settings window against the real server: presets from files,
// the connection test's marks, saving and discarding.
class tst_ConnectSettings : public QObject, public ConnectSettingsFixture {
    Q_OBJECT

private Q_SLOTS:
    // The database is started once for all cases, while init and cleanup run around every row of
    // every data-driven case.
    void initTestCase() { startDatabase(); }
    void init() { startCase(); }
    void cleanup() { endCase(); }

    void firstStartOpensOneWindow()
    {
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Настройки подключения"));
        // The window has a fixed size, so any layout change has to update this value.
        QCOMPARE(w->size(), QSize(319, 199));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->btnOk->text(), QStringLiteral("Сохранить"));
        QCOMPARE(w->btnClose->text(), QStringLiteral("Отмена"));
        // Ok stays disabled until a complete preset has been read; presetFromFile ties its state
        // to the first mark reaching 1.0.
        QVERIFY(!w->btnOk->isEnabled());
        QCOMPARE(w->EditUserPassword->echoMode(), QLineEdit::Password);
        QVERIFY(w->EditURL->hasFocus());

        // Coming back to the main window while the connection is unusable opens
        // no second window.
        frmStart->activateWindow();
        QTRY_VERIFY(frmStart->isActiveWindow());
        // Gives any handler that reacts to the activation time to open a second window before the
        // windows are counted.
        QTest::qWait(100);
        QCOMPARE(frmStart->findChildren<TfrmConnectSettings *>().size(), 1);
    }

    // check1 is the first mark's opacity: 1.0 for a preset that names a database, 0.1 for one read
    // without a database, 0.0 when nothing could be read.
    void presetFromFile_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("typed"); // "%1" stands for the preset folder
        QTest::addColumn<double>("check1");
        QTest::addColumn<QStringList>("server"); // server, port, database, user, password

        const QStringList whole{"server.ip=db.example",   "server.port=3307",
                                "server.db=velmo",        "server.username=client",
                                "server.password=secret", "other.key=1"};
        // The spaces around the folder are trimmed before the preset is located, and other.key is
        // kept in the lines but not used.
        QTest::newRow("folder") << whole << " %1 " << 1.0
                                << QStringList{"db.example", "3307", "velmo", "client", "secret"};
        QTest::newRow("file named")
            << whole << "%1/velmo.ini" << 1.0
            << QStringList{"db.example", "3307", "velmo", "client", "secret"};
        // Values lose spaces and tabs on both sides, and the missing port falls back to 3306.
        QTest::newRow("spaces around values, no port")
            << QStringList{"server.ip= db.example ", "server.db= velmo\t",
                           "server.password=  secret "}
            << "%1" << 1.0 << QStringList{"db.example", "3306", "velmo", "", "secret"};
        // A preset without a database still fills in the server, but the mark stays at 0.1 and Ok
        // stays disabled.
        QTest::newRow("no database")
            << QStringList{"server.ip=db.example", "server.port=3307"} << "%1" << 0.1
            << QStringList{"db.example", "3307", "", "", ""};
        // With no lines the case below removes the preset file, so nothing can be read at this
        // address.
        QTest::newRow("no such file") << QStringList{} << "%1/nowhere" << 0.0 << QStringList{};
        // A folder that carries the preset's file name is not read as a preset.
        QTest::newRow("a folder named velmo.ini")
            << QStringList{} << "%1/dir/velmo.ini" << 0.0 << QStringList{};
    }

    void presetFromFile()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, typed);
        QFETCH(double, check1);
        QFETCH(QStringList, server);
        // Each row gets its own preset folder, named after its data tag.
        const QString folder = presetFolder(QString::fromLatin1(QTest::currentDataTag()), lines);
        // Empty lines mean a row that must find no readable file: the written file is removed, and
        // a folder with the file's name is made for the folder row.
        if (lines.isEmpty()) {
            QFile::remove(folder + QStringLiteral("/velmo.ini"));
            QDir(folder).mkpath(QStringLiteral("dir/velmo.ini"));
        }
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        typeText(w->EditURL, typed.arg(folder));
        // Straight after typing, the preset has not been read yet, so Ok is still disabled.
        QVERIFY(!w->btnOk->isEnabled());
        // The preset is read only once TimerPreset has fired, so the marks are compared only after
        // it has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerPreset->isActive(), 3000);
        QCOMPARE(w->Check1->opacity(), check1);
        QCOMPARE(w->btnOk->isEnabled(), check1 == 1.0);
        // The connection test is armed only for a complete preset.
        QCOMPARE(w->TimerTest->isActive(), check1 == 1.0);
        if (!server.isEmpty()) {
            QCOMPARE((QStringList{w->_server, QString::number(w->_port), w->_database, w->_username,
                                  w->_password}),
                     server);
            // The window keeps every line of the file, including keys it does not use.
            QCOMPARE(w->inifile.lines(), lines);
        }
    }

    // check2 is 1.0 when the typed user is found, and check3 is 1.0 when the password is verified
    // as well.
    void marks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<double>("check2");
        QTest::addColumn<double>("check3");

        QTest::newRow("right user and password") << kAdmin << "demo" << true << 1.0 << 1.0;
        // Spaces around both the login and the password are trimmed, and the e-mail address finds
        // the same user as kAdmin (id 1 below).
        QTest::newRow("by e-mail, spaces around") << " a.gromov@velmo-demo.ru "
                                                  << " demo " << true << 1.0 << 1.0;
        // The user is found, so only the password mark stays at 0.
        QTest::newRow("wrong password") << kAdmin << "demo1" << true << 1.0 << 0.0;
        QTest::newRow("unknown user") << "Никто"
                                      << "demo" << true << 0.0 << 0.0;
        // A name shared by more than one user counts as no user found.
        QTest::newRow("several users") << "Двойник"
                                       << "demo" << true << 0.0 << 0.0;
        QTest::newRow("empty user") << ""
                                    << "" << true << 0.0 << 0.0;
        // When the server cannot be reached, neither the user nor the password can be checked.
        QTest::newRow("server unreachable") << kAdmin << "demo" << false << 0.0 << 0.0;
    }

    void marks()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(double, check2);
        QFETCH(double, check3);
        // The unreachable preset points at a local port where nothing listens.
        const QString folder = presetFolder(
            QStringLiteral("marks"),
            reachable ? goodPreset()
                      : serverPreset(QStringLiteral("127.0.0.1"), LocalPorts::closed()));
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        // User and password are typed before the address, so the test that follows the preset
        // already has them.
        typeText(w->EditTitle, user);
        typePassword(w->EditUserPassword, password);
        typeText(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check2->opacity(), check2);
        QCOMPARE(w->Check3->opacity(), check3);
        if (check3 == 1.0) {
            // The verified login fills in the user id, the branch and the value GetPID derives
            // from the id and the password.
            QCOMPARE(w->_id, 1);
            QCOMPARE(w->_branch, 5);
            QCOMPARE(w->_pid, TfrmConnect::GetPID(1, QStringLiteral("demo")));
        }
        // The failed connection is logged with the server address it tried.
        if (!reachable)
            QVERIFY(frmStart->log_full().join(u'\n').contains(QStringLiteral("127.0.0.1")));
    }

    // shownBranch is the branch already on the main window (-1 for none); authId and branchId are
    // what saving must leave there, -1 when the password is not verified.
    void save_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("shownBranch");
        QTest::addColumn<int>("authId");
        QTest::addColumn<int>("branchId");

        QTest::newRow("verified, no branch shown") << "demo" << -1 << 1 << 5;
        // A branch already shown stays as it is instead of taking the user's branch 5.
        QTest::newRow("verified, a branch shown") << "demo" << 3 << 1 << 3;
        QTest::newRow("password not verified") << "wrong" << -1 << -1 << -1;
    }

    void save()
    {
        QFETCH(QString, password);
        QFETCH(int, shownBranch);
        QFETCH(int, authId);
        QFETCH(int, branchId);
        // Extra keys in the preset show which are carried over (start.kinds) and which are
        // replaced (auth.id).
        const QString folder =
            presetFolder(QStringLiteral("save"), goodPreset() << QStringLiteral("start.kinds=1,2")
                                                              << QStringLiteral("auth.id=77"));
        TfrmConnectSettings *w = start();
        QVERIFY(w);
        // Set before saving to stand for a branch the main window already shows.
        frmStart->branch_id = shownBranch;
        typeText(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, password);
        // The trailing "/ " checks that server.auto keeps the address exactly as typed, not
        // trimmed.
        const QString typed = folder + QStringLiteral("/ ");
        typeText(w->EditURL, typed);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check3->opacity(), authId == 1 ? 1.0 : 0.0);
        // The QPointer turns null once the window is deleted, so the wait below proves that saving
        // closes and deletes the window.
        QPointer<TfrmConnectSettings> window(w);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        QTRY_VERIFY(window.isNull());

        // The saved connection must be the one the test database gives its clients.
        const db::ConnectionSettings &s = frmConnect->myConnection.settings();
        QCOMPARE(s.server, m_db->client().server);
        QCOMPARE(s.port, m_db->client().port);
        QCOMPARE(s.database, m_db->client().database);
        QCOMPARE(frmConnect->server_auto, typed);
        QCOMPARE(frmStart->auth_id, authId);
        QCOMPARE(frmStart->branch_id, branchId);
        // TimerStart being active means the start-up chain is queued again.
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

    // Both ways to leave the window without saving.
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
        typeText(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        typeText(w->EditURL, folder);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        settle(w);
        QCOMPARE(w->Check3->opacity(), 1.0);
        QPointer<TfrmConnectSettings> window(w);
        // close() is what the window's close box does.
        if (closeBox)
            w->close();
        else
            QTest::mouseClick(w->btnClose, Qt::LeftButton);
        QTRY_VERIFY(window.isNull());
        // A fully verified preset that is discarded reaches neither the connection nor the main
        // window, and no settings file is written.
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
        // The windows are made directly instead of through start(), so the template's timeouts can
        // be cut to 5 s before the settings window opens.
        TestWindows::create();
        db::ConnectionSettings timeouts = frmConnect->myConnection.settings();
        timeouts.connectTimeoutSeconds = 5;
        timeouts.readTimeoutSeconds = 5;
        frmConnect->SetTemplate(timeouts);
        frmStart->RunAction(frmStart->actConnectSettings);
        TfrmConnectSettings *w = frmStart->myConnectSettings;
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        typeText(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        // The first preset points at a local server that accepts the connection, so its test stays
        // waiting.
        typeText(w->EditURL, slow);
        QTRY_COMPARE_WITH_TIMEOUT(w->Check1->opacity(), 1.0, 3000);
        // Once TimerTest has stopped, the first test is running as a task, which the next line
        // checks.
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerTest->isActive(), 3000);
        QVERIFY(frmStart->HasRunningTasks());

        retype(w->EditURL, good);
        // A new address disables Ok again until its own preset and test are through.
        QVERIFY(!w->btnOk->isEnabled());
        // The newer test finishes within 5 s while the older one is still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(w->Check3->opacity() == 1.0, 5000);
        // The first test is still waiting for its server.
        QVERIFY(frmStart->HasRunningTasks());
        // When every task has ended, including the older test, the marks and the server still
        // belong to the newer preset.
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(w->Check2->opacity(), 1.0);
        QCOMPARE(w->Check3->opacity(), 1.0);
        QCOMPARE(w->_server, m_db->client().server);
    }
};

// QTEST_MAIN makes an application object, which the widgets under test need.
QTEST_MAIN(tst_ConnectSettings)
#include "tst_connectsettings.moc"
