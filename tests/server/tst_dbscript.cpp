// scripts/db, the keeper of the private servers, as the tests and the demo use
// it: it signals no process but the server it started, its servers share
// nothing with others that run (temporary folder, ports), and dropping a
// database takes the client account's grants on it along, with statements a
// cluster replicates.

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString scriptPath()
{
    return QStringLiteral(VELMO_SOURCE_DIR "/scripts/db");
}

// `systemTemp`: the system's temporary folder as the script sees it (TMPDIR).
int runScript(const QString &instance, const QStringList &args, const QString &pathFirst = {},
              const QString &systemTemp = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMO_DB_INSTANCE"), instance);
    if (!pathFirst.isEmpty())
        env.insert(QStringLiteral("PATH"), pathFirst + u':' + env.value(QStringLiteral("PATH")));
    if (!systemTemp.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), systemTemp);
    p.setProcessEnvironment(env);
    p.start(scriptPath(), args);
    // A fresh server takes a while on a machine busy with other tests.
    if (!p.waitForFinished(180000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString instanceFolder(const QString &instance)
{
    return QStringLiteral(VELMO_SOURCE_DIR "/.db/") + instance;
}

// An instance of the test's own, stopped and deleted when the guard goes.
auto removedAtEnd(const QString &instance)
{
    return qScopeGuard([instance] {
        runScript(instance, {QStringLiteral("stop")});
        QDir(instanceFolder(instance)).removeRecursively();
    });
}

// The system's range for the local ends of outgoing connections.
QPair<int, int> localPortRange()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> bounds = file.readAll().simplified().split(' ');
    return {bounds.value(0).toInt(), bounds.value(1).toInt()};
}

// A port between `low` and `high` where nothing listens.
int unusedPort(int low, int high)
{
    for (int i = 0; i < 200; ++i) {
        const int port = QRandomGenerator::global()->bounded(low, high + 1);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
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
        const QString dir = instanceFolder(instance);
        const auto cleanUp = removedAtEnd(instance);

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

    // A server deletes every #sql* file in its temporary folder when it
    // starts; in the system's folder those are the temporary tables of every
    // other server that runs. (The system's folder is one of the test's own
    // here, out of reach of the servers that others start meanwhile.)
    void startLeavesOtherServersTemporaryTablesAlone()
    {
        QTemporaryDir systemTemp;
        QVERIFY(systemTemp.isValid());
        QFile other(systemTemp.filePath(QStringLiteral("#sql-x.MAI")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        const QString instance =
            QStringLiteral("tmpdir_%1").arg(QCoreApplication::applicationPid());
        const auto cleanUp = removedAtEnd(instance);

        QCOMPARE(runScript(instance, {QStringLiteral("start")}, {}, systemTemp.path()), 0);
        QVERIFY2(other.exists(), "a fresh server deleted another server's temporary table");
    }

    // The port kept from the last start is given up when it cannot be the
    // server's for sure: inside the system's range for outgoing connections
    // (the local end of a connection may take it any moment), or taken that
    // way already, which no look for a listener sees and the server's bind
    // then fails on.
    void keptPortGivenUp_data()
    {
        QTest::addColumn<bool>("heldByAConnection");
        QTest::newRow("inside the range for outgoing connections") << false;
        QTest::newRow("the local end of a connection") << true;
    }
    void keptPortGivenUp()
    {
        QFETCH(bool, heldByAConnection);
        const auto [low, high] = localPortRange();
        QVERIFY2(low > 10000 && high < 65535, "the system leaves no port outside its range");
        const int kept = heldByAConnection ? unusedPort(10000, low - 1) : unusedPort(low, high);
        QVERIFY(kept > 0);
        QTcpServer far;
        QTcpSocket holder;
        if (heldByAConnection) {
            QVERIFY(far.listen(QHostAddress::LocalHost));
            QVERIFY(holder.bind(QHostAddress::LocalHost, quint16(kept),
                                QAbstractSocket::DontShareAddress));
            holder.connectToHost(QHostAddress::LocalHost, far.serverPort());
            QVERIFY(holder.waitForConnected(5000));
        }
        const QString instance = QStringLiteral("port_%1").arg(QCoreApplication::applicationPid());
        const auto cleanUp = removedAtEnd(instance);
        QVERIFY(QDir().mkpath(instanceFolder(instance)));
        QFile portFile(instanceFolder(instance) + QStringLiteral("/port"));
        QVERIFY(portFile.open(QIODevice::WriteOnly));
        portFile.write(QByteArray::number(kept) + '\n');
        portFile.close();

        QCOMPARE(runScript(instance, {QStringLiteral("start")}), 0);
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        const int port = portFile.readAll().trimmed().toInt();
        QVERIFY2(port != kept && (port < low || port > high), qPrintable(QString::number(port)));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY2(client.waitForConnected(5000), "the server does not listen on its port");
    }

    // The list of ports a cluster keeps for its nodes (three a node): a
    // node's place keeps its ports while all three are usable, and is given
    // new ones, leaving the other places alone, when one is not or when its
    // node failed to bind one; a place after a missing one is refused, since
    // the places before belong to nodes that may run.
    void keptPortsOfANode_data()
    {
        QTest::addColumn<int>("listed");    // places in the file before, 0 for no file
        QTest::addColumn<QString>("spoil"); // what becomes of the asked place's 2nd port
        QTest::addColumn<QString>("renew");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("usable") << 9 << QString() << QString() << "kept";
        QTest::newRow("inside the range for outgoing connections")
            << 9 << "range" << QString() << "renewed";
        QTest::newRow("listened on") << 9 << "listener" << QString() << "renewed";
        QTest::newRow("not a number") << 9 << "text" << QString() << "renewed";
        QTest::newRow("a failed bind") << 9 << QString() << "renew"
                                       << "renewed";
        QTest::newRow("the last place not yet chosen") << 6 << QString() << QString() << "renewed";
        QTest::newRow("no list yet") << 0 << QString() << QString() << "refused";
    }
    void keptPortsOfANode()
    {
        QFETCH(int, listed);
        QFETCH(QString, spoil);
        QFETCH(QString, renew);
        QFETCH(QString, outcome);
        const auto [low, high] = localPortRange();
        QVERIFY2(low > 10000 && high < 65535, "the system leaves no port outside its range");
        QStringList before;
        while (before.size() < listed) {
            const QString port = QString::number(unusedPort(10000, low - 1));
            if (port != QLatin1String("0") && !before.contains(port))
                before << port;
        }
        QTcpServer listener;
        if (spoil == u"range")
            before[7] = QString::number(unusedPort(low, high));
        else if (spoil == u"text")
            before[7] = QStringLiteral("x");
        else if (spoil == u"listener")
            QVERIFY(listener.listen(QHostAddress::LocalHost, quint16(before[7].toInt())));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("ports"));
        if (listed > 0) {
            QFile list(file);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(before.join(u' ').toUtf8() + '\n');
        }

        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-euc"), QStringLiteral(". \"$0\"; keep_ports \"$@\""),
                 QStringLiteral(VELMO_SOURCE_DIR "/scripts/ports.sh"), file, QStringLiteral("6"),
                 QStringLiteral("3"), renew});
        QVERIFY(p.waitForFinished(30000));
        const QStringList answer = QString::fromUtf8(p.readAllStandardOutput())
                                       .simplified()
                                       .split(u' ', Qt::SkipEmptyParts);
        QFile list(file);
        const QStringList after =
            list.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(list.readAll()).simplified().split(u' ', Qt::SkipEmptyParts)
                : QStringList();

        if (outcome == u"refused") {
            QVERIFY(p.exitCode() != 0);
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(after.size(), 9);
        QCOMPARE(answer, after.mid(6));
        QCOMPARE(after.mid(0, 6), before.mid(0, 6));
        if (outcome == u"kept") {
            QCOMPARE(after, before);
            return;
        }
        for (const QString &port : answer) {
            const int number = port.toInt();
            QVERIFY2((number >= 10000 && number < low) || number > high, qPrintable(port));
            QCOMPARE(after.count(port), 1);
            QVERIFY2(!before.mid(6).contains(port), "a place kept a port it was to give up");
        }
    }

    // A server that is slow to come up is waited for as long as its process
    // lives, whatever its name: here it comes up only after the first looks,
    // as mysqld.
    void slowServerIsWaitedFor()
    {
        QTemporaryDir fakes;
        QVERIFY(fakes.isValid());
        const QString server = QStandardPaths::findExecutable(QStringLiteral("mariadbd"));
        QVERIFY(!server.isEmpty());
        QVERIFY(QFile::link(server, fakes.filePath(QStringLiteral("mysqld"))));
        QFile slow(fakes.filePath(QStringLiteral("mariadbd")));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write("#!/bin/sh\n"
                   "sleep 3\n"
                   "exec \"$(dirname \"$0\")/mysqld\" \"$@\"\n");
        slow.close();
        QVERIFY(slow.setPermissions(slow.permissions() | QFile::ExeOwner));
        const QString instance = QStringLiteral("slow_%1").arg(QCoreApplication::applicationPid());
        const auto cleanUp = removedAtEnd(instance);

        QCOMPARE(runScript(instance, {QStringLiteral("start")}, fakes.path()), 0);
    }
};

QTEST_GUILESS_MAIN(tst_DbScript)
#include "tst_dbscript.moc"
