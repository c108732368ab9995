#pragma once

#include "connect/SettingsFile.h"
#include "connect/TCheckMark.h"
#include "connect/TfrmConnect.h"
#include "connect/TfrmConnectSettings.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/NameValueList.h"
#include "platform/db/Query.h"
#include "support/Keyboard.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// What the tests of the connection settings window share: the program started
// against the real server, preset folders to type, and typing as a user does.
class ConnectSettingsFixture {
protected:
    static inline const QString kAdmin = QStringLiteral("Громов Алексей Викторович");
    static inline const QString kDirector = QStringLiteral("Соколов Михаил Андреевич");

    // Clicks into the password box, types, and leaves the box with Tab: the
    // password is typed to the end.
    static void typePassword(QLineEdit *edit, const QString &text)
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
        typeText(w->EditTitle, kAdmin);
        typePassword(w->EditUserPassword, QStringLiteral("demo"));
        typeText(w->EditURL, folder);
        if (!QTest::qWaitFor([w] { return w->Check3->opacity() == 1.0; }, 5000) ||
            !TestWindows::waitForTasks())
            return nullptr;
        return w;
    }

    // The window of the first start with the administrator's name typed and
    // `folder` as the address, no password; null unless the user was found.
    static TfrmConnectSettings *startWithUser(const QString &folder)
    {
        TfrmConnectSettings *w = start();
        if (!w)
            return nullptr;
        typeText(w->EditTitle, kAdmin);
        typeText(w->EditURL, folder);
        if (!QTest::qWaitFor([w] { return w->Check2->opacity() == 1.0; }, 5000) ||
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

    // Once per test executable: the demo directory, with two items of one name.
    void startDatabase()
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

    // Before each case.
    void startCase()
    {
        m_windows = std::make_unique<TestWindows>();
        // Each case starts with a clean slate of failed logins.
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM login_failures;")));
    }

    // After each case.
    void endCase()
    {
        TestWindows::destroy();
        m_windows.reset();
    }
};
