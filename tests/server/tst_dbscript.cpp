// scripts/db, the keeper of the private servers, as the tests and the demo use
// it: it signals no process but the server it started, and dropping a
// database takes the client account's grants on it along, with statements a
// cluster replicates.

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString scriptPath()
{
    return QStringLiteral(VELMO_SOURCE_DIR "/scripts/db");
}

int runScript(const QString &instance, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMO_DB_INSTANCE"), instance);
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
};

QTEST_GUILESS_MAIN(tst_DbScript)
#include "tst_dbscript.moc"
