#include "connect/ConnectSettingsFixture.h"
#include "support/LocalPorts.h"
#include "support/MessageBoxes.h"

#include <QTest>

// The login the connection settings window verifies and saves, against the
// real server and its lock-out: which verdict stands, when a password is tried.
class tst_ConnectLogin : public QObject, public ConnectSettingsFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startDatabase(); }
    void init() { startCase(); }
    void cleanup() { endCase(); }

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
            typeText(box, QStringLiteral(" "));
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
        TfrmConnectSettings *w = startWithUser(folder);
        QVERIFY(w);
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        typeText(w->EditUserPassword, QStringLiteral("dem"));
        QTRY_COMPARE_WITH_TIMEOUT(failures(1), 1, 3000);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(w->Check3->opacity(), 0.0);

        typeText(w->EditUserPassword, QStringLiteral("o"));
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
        typeText(w->EditUserPassword, QStringLiteral("o"));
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
        TfrmConnectSettings *w = startWithUser(folder);
        QVERIFY(w);
        MessageBoxes boxes;
        QTest::mouseClick(w->EditUserPassword, Qt::LeftButton);
        // A pause after every key, each longer than the test's debounce.
        for (const QChar c : QStringLiteral("wrongpasswor")) {
            typeText(w->EditUserPassword, QString(c));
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
        TfrmConnectSettings *w = startWithUser(folder);
        QVERIFY(w);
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

QTEST_MAIN(tst_ConnectLogin)
#include "tst_connectlogin.moc"
