#include "connect/TfrmConnect.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/ListEntries.h"
#include "support/ServerRelay.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The whole start-up chain against the real server and the demo directory, with
// the settings file beside the program pointing at it, as an installation runs.
class tst_StartupChain : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // The search finds the administrator's entry, as a user looks him up.
    static bool searchFindsTheAdministrator()
    {
        retype(frmStart->editSearch, QStringLiteral("Громов"));
        return QTest::qWaitFor(
            [] { return entry(1) && entry(1)->Visible() && !frmStart->HasRunningTasks(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    // A failed case leaves no windows behind for the next one.
    void cleanup() { TestWindows::destroy(); }

    void networkLoginFillsTheState()
    {
        TestWindows windows;
        qputenv("USERDOMAIN", "DEMO");
        qputenv("USERNAME", "admin");
        QVERIFY(windows.writeProgramSettings(m_db->client()));
        TestWindows::create();
        frmStart->show();
        QTRY_VERIFY_WITH_TIMEOUT(
            TestWindows::logLines().contains(QStringLiteral("Подразделы загружены")) &&
                frmStart->auth_id >= 0 &&
                TestWindows::logLines().contains(QStringLiteral("Типы загружены")),
            15000);
        const QStringList log = TestWindows::logLines();
        const qsizetype network = log.indexOf(QStringLiteral("Network: \\\\DEMO\\admin"));
        QVERIFY(network >= 0);
        QVERIFY(log.indexOf(QStringLiteral("Загружаем типы")) > network);
        // This desktop lacks the icon font (main below): the start says so where
        // the user can read it.
        if (!QFontDatabase::families().contains(QStringLiteral("Font Awesome 6 Free")))
            QVERIFY(log.contains(QStringLiteral("Шрифт значков «Font Awesome 6 Free» не найден")));
        QVERIFY(log.contains(QStringLiteral("Пользователь: Громов Алексей Викторович")));
        QCOMPARE(frmStart->auth_id, 1);
        // The server's own token for this login, never the password token.
        QCOMPARE(frmStart->auth_pid.size(), 32);
        QVERIFY(frmStart->auth_pid != TfrmConnect::GetPID(1, QStringLiteral("demo")));
        QVERIFY(frmStart->auth_isadmin);
        QCOMPARE(frmStart->auth_branch, 5);
        QCOMPARE(frmStart->branch_id, 5);
        QVERIFY(!frmStart->auth_image.isNull());
        QCOMPARE(TfrmStart::MenuDetail(frmStart->menuPersonalSettings),
                 QStringLiteral("Громов Алексей Викторович"));
        QVERIFY(frmConnect->ListOfKind.size() >= 3);
        QVERIFY(!frmConnect->KindComma.isEmpty());
        QVERIFY(frmStart->branches_list.count() >= 10);
        QVERIFY(frmStart->TimerCheckMess->isActive());
        // The login is not stored by the chain: that is the connection dialog's.
        QVERIFY(frmStart->Settings.value(QStringLiteral("auth.id")).isEmpty());

        TestWindows::destroy();
    }

    // Started while the server is away: once it is back, the start-up chain
    // gets through at the unread poll's next tick, or at once on F5.
    void serverBackAfterTheStart_data()
    {
        QTest::addColumn<bool>("pressF5");
        QTest::newRow("at the poll") << false;
        QTest::newRow("on F5") << true;
    }

    void serverBackAfterTheStart()
    {
        QFETCH(bool, pressF5);
        // No network account: only the stored login can log the user in.
        qputenv("USERDOMAIN", "NOWHERE");
        qputenv("USERNAME", "nobody");
        TestWindows windows;
        ServerRelay server(m_db->client());
        QVERIFY(windows.writeProgramSettings(
            server.settings(),
            {QStringLiteral("auth.id=6"),
             QStringLiteral("auth.pid=") + TfrmConnect::GetPID(6, QStringLiteral("demo"))}));
        TestWindows::create();
        frmStart->show();
        frmStart->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->ListMessage->isVisible(), 10000);
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(frmStart->ListMessage->text().startsWith(QStringLiteral("Ошибка. ")));
        QCOMPARE(frmStart->auth_id, -1);
        QVERIFY(frmConnect->ListOfKind.empty());

        if (pressF5)
            frmStart->TimerCheckMess->stop(); // only the key can bring it back
        server.setUp(true);
        if (pressF5) {
            QTest::qWait(3500); // what a tick would have done is not done
            QCOMPARE(frmStart->auth_id, -1);
            QTest::keyClick(frmStart, Qt::Key_F5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->auth_id == 6 && !frmConnect->ListOfKind.empty() &&
                                     !frmStart->branches_list.isEmpty() &&
                                     !frmStart->TimerStart->isActive() &&
                                     !frmStart->HasRunningTasks(),
                                 pressF5 ? 3000 : 8000);
        QCOMPARE(frmStart->auth_title, QStringLiteral("Смирнова Татьяна Николаевна"));
        QVERIFY(!frmStart->ListMessage->isVisible());
        QVERIFY(searchFindsTheAdministrator());
        frmStart->RunAction(frmStart->actShowMenu);
        QVERIFY(frmStart->menuMessages->flags().testFlag(Qt::ItemIsEnabled));
        QVERIFY(frmStart->menuPersonalSettings->flags().testFlag(Qt::ItemIsEnabled));
    }

    // A list load that failed for want of a server is made again once the
    // server answers the unread poll: the error line goes without F5.
    void listLoadedAgainWhenTheServerAnswers()
    {
        qputenv("USERDOMAIN", "DEMO");
        qputenv("USERNAME", "admin");
        TestWindows windows;
        ServerRelay server(m_db->client());
        server.setUp(true);
        QVERIFY(windows.writeProgramSettings(server.settings()));
        TestWindows::create();
        frmStart->show();
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->auth_id == 1 && !frmConnect->ListOfKind.empty() &&
                                     !frmStart->branches_list.isEmpty() &&
                                     !frmStart->HasRunningTasks(),
                                 15000);
        QVERIFY(searchFindsTheAdministrator());

        server.setUp(false);
        retype(frmStart->editSearch, QStringLiteral("Смирнова"));
        QTRY_VERIFY_WITH_TIMEOUT(frmStart->ListMessage->isVisible(), 10000);
        QVERIFY(entry(1)->Visible()); // what the server gave last stays
        QVERIFY(TestWindows::waitForTasks());

        server.setUp(true);
        QTRY_VERIFY_WITH_TIMEOUT(!frmStart->ListMessage->isVisible(), 8000);
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(entry(6) && entry(6)->Visible());
        QVERIFY(!entry(1)->Visible());
    }
};

// The fonts of the system alone, without the user's: the icon font that the
// setup installs for the user is missing here, as on a desktop without it.
int main(int argc, char **argv)
{
    QTemporaryDir fonts;
    const QString config = fonts.filePath(QStringLiteral("fonts.conf"));
    QFile file(config);
    if (!fonts.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    file.write(
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                       "<fontconfig><dir>/usr/share/fonts</dir><cachedir>%1</cachedir>"
                       "</fontconfig>\n")
            .arg(fonts.filePath(QStringLiteral("cache")))
            .toUtf8());
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config));
    QApplication app(argc, argv);
    tst_StartupChain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupchain.moc"
