#include "connect/SettingsFile.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QListWidgetItem>
#include <QTemporaryDir>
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
