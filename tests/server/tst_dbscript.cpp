// scripts/db, the keeper of the private servers, as the tests and the demo use
// it: it signals no process but the server it started, and dropping a
// database takes the client account's grants on it along, with statements a
// cluster replicates.

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString scriptPath()
{
    return QStringLiteral(VELMO_SOURCE_DIR "/scripts/db");
}

int runScript(const QString &instance, const QStringList &args, const QString &pathFirst = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMO_DB_INSTANCE"), instance);
    if (!pathFirst.isEmpty())
        env.insert(QStringLiteral("PATH"), pathFirst + u':' + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.start(scriptPath(), args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class tst_DbScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A pid file left behind by a killed run names a process that has
    // nothing to do with the server by now: stopping leaves it alone.
    void stalePidFileSignalsNothing()
    {
        QProcess bystander;
        bystander.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(bystander.waitForStarted());
        const QString instance = QStringLiteral("stale_%1").arg(bystander.processId());
        const QString dir = QStringLiteral(VELMO_SOURCE_DIR "/.db/") + instance;
        QVERIFY(QDir().mkpath(dir));
        QFile pidFile(dir + QStringLiteral("/mysqld.pid"));
        QVERIFY(pidFile.open(QIODevice::WriteOnly));
        pidFile.write(QByteArray::number(bystander.processId()) + '\n');
        pidFile.close();

        const int status = runScript(instance, {QStringLiteral("stop")});
        const bool survived = !bystander.waitForFinished(500);
        const bool pidFileGone = !QFile::exists(pidFile.fileName());
        bystander.kill();
        bystander.waitForFinished();
        QDir(dir).removeRecursively();

        QCOMPARE(status, 0);
        QVERIFY2(survived, "scripts/db stop signalled a process it did not start");
        QVERIFY(pidFileGone);
    }

    // Grants on procedures, columns and whole databases outlive a dropped
    // database unless they are revoked; those on other databases stay.
    void dropTakesItsGrantsAlong()
    {
        TestDatabase kept(TestDatabase::Server);
        QVERIFY2(kept.isReady(), qPrintable(kept.error()));
        const auto grants = [&](const QString &database) {
            return kept.scalar(
                QStringLiteral("SELECT CONCAT_WS('/', "
                               "(SELECT COUNT(*) FROM mysql.procs_priv WHERE Db = '%1'), "
                               "(SELECT COUNT(*) FROM mysql.columns_priv WHERE Db = '%1'), "
                               "(SELECT COUNT(*) FROM mysql.db WHERE Db = '%1'))")
                    .arg(database));
        };
        const QString instance = qEnvironmentVariable("VELMO_DB_INSTANCE");
        const QString gone = kept.name() + QStringLiteral("_gone");
        QCOMPARE(runScript(instance, {QStringLiteral("load"), gone}), 0);
        QVERIFY(kept.exec(QStringLiteral("GRANT EXECUTE ON `%1`.* TO '%2'@'127.0.0.1';")
                              .arg(gone, kept.client().username)));
        const QString keptBefore = grants(kept.name());
        QVERIFY2(!grants(gone).contains(QLatin1String("0/0")), qPrintable(grants(gone)));

        QCOMPARE(runScript(instance, {QStringLiteral("drop"), gone}), 0);
        QCOMPARE(grants(gone), QStringLiteral("0/0/0"));
        QCOMPARE(kept.scalar(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(gone)), QString());
        QCOMPARE(grants(kept.name()), keptBefore);
    }

    // A first install that fails part-way (seen under load) leaves system
    // tables behind; the next start must make the server afresh rather than
    // start on them and find no root login.
    void halfMadeServerIsMadeAgain()
    {
        QTemporaryDir fakes;
        QVERIFY(fakes.isValid());
        QFile failing(fakes.filePath(QStringLiteral("mariadb-install-db")));
        QVERIFY(failing.open(QIODevice::WriteOnly));
        failing.write("#!/bin/sh\n"
                      "for a; do case \"$a\" in --datadir=*) d=${a#--datadir=};; esac; done\n"
                      "mkdir -p \"$d/mysql\" && touch \"$d/mysql/user.frm\"\n"
                      "echo 'could not remove a temporary table' >&2\n"
                      "exit 1\n");
        failing.close();
        QVERIFY(failing.setPermissions(failing.permissions() | QFile::ExeOwner));

        const QString instance =
            QStringLiteral("halfmade_%1").arg(QCoreApplication::applicationPid());
        const QString dir = QStringLiteral(VELMO_SOURCE_DIR "/.db/") + instance;
        const auto cleanUp = qScopeGuard([&] {
            runScript(instance, {QStringLiteral("stop")});
            QDir(dir).removeRecursively();
        });

        QVERIFY(runScript(instance, {QStringLiteral("start")}, fakes.path()) != 0);
        QCOMPARE(runScript(instance, {QStringLiteral("start")}), 0);
        QProcess root;
        root.start(QStringLiteral("mariadb"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("-S"),
                    dir + QStringLiteral("/mysqld.sock"), QStringLiteral("-u"),
                    QStringLiteral("root"), QStringLiteral("-N"), QStringLiteral("-e"),
                    QStringLiteral("SELECT COUNT(*) FROM velmo.items")});
        QVERIFY(root.waitForFinished(30000));
        QCOMPARE(root.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_DbScript)
#include "tst_dbscript.moc"
