#include "SettingsFile.h"
#include "TestDatabase.h"
#include "TestWindows.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"

#include <QDir>
#include <QListWidgetItem>
#include <QTest>
#include <QTimer>

// The whole start-up chain against the real server and the demo directory, with
// the settings file beside the program pointing at it, as an installation runs.
class tst_StartupChain : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    QStringList logTexts() const
    {
        QStringList texts;
        for (const QString &line : frmStart->log_full())
            texts << line.section(QStringLiteral(": "), 1);
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void networkLoginFillsTheState()
    {
        TestWindows windows;
        qputenv("USERDOMAIN", "DEMO");
        qputenv("USERNAME", "admin");
        const db::ConnectionSettings s = m_db->client();
        QVERIFY(SettingsFile::write(windows.program().filePath(QStringLiteral("velmo.ini")),
                                    {QStringLiteral("server.ip=") + s.server,
                                     QStringLiteral("server.port=") + QString::number(s.port),
                                     QStringLiteral("server.db=") + s.database,
                                     QStringLiteral("server.username=") + s.username,
                                     QStringLiteral("server.password=") + s.password}));
        TestWindows::create();
        frmStart->show();
        QTRY_VERIFY_WITH_TIMEOUT(logTexts().contains(QStringLiteral("Подразделы загружены")) &&
                                     frmStart->auth_id >= 0 &&
                                     logTexts().contains(QStringLiteral("Типы загружены")),
                                 15000);
        const QStringList log = logTexts();
        QCOMPARE(log.first(), QStringLiteral("Network: \\\\DEMO\\admin"));
        QVERIFY(log.contains(QStringLiteral("Загружаем типы")));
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
};

QTEST_MAIN(tst_StartupChain)
#include "tst_startupchain.moc"
