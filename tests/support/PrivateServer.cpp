#include "support/PrivateServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

QString scriptPath()
{
    return QStringLiteral(VELMO_SOURCE_DIR "/scripts/db");
}

// The state letter of a process (R, S, T...); empty when it is gone.
QByteArray processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks; the state follows it.
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 ? QByteArray() : line.mid(name + 2, 1);
}

// Whether process `pid` is a server of data folder `data`: a pid names another
// process once the server has gone, and pids come round again within minutes.
bool runsOn(qint64 pid, const QString &data)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) &&
           cmdline.readAll().split('\0').contains(
               QStringLiteral("--datadir=%1").arg(data).toLocal8Bit());
}

} // namespace

PrivateServer::PrivateServer()
    : m_instance(QStringLiteral("stopped-%1").arg(QCoreApplication::applicationPid())),
      m_folder(QStringLiteral(VELMO_SOURCE_DIR "/.db/") + m_instance)
{
    // Started before the server, in a session of its own so that nothing that
    // ends this test (a crash, CTest's time-out) ends it too: once this process
    // is gone, the server goes on if stopped, then goes, and so does its folder.
    const QString watchdog = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.5; done; "
        "pid=$(cat \"$3/mysqld.pid\" 2>/dev/null) && "
        "tr '\\0' '\\n' <\"/proc/$pid/cmdline\" | grep -qxF -- \"--datadir=$3/data\" && "
        "kill -CONT \"$pid\" 2>/dev/null; "
        "VELMO_DB_INSTANCE=\"$2\" \"$4\" stop >/dev/null 2>&1; rm -rf \"$3\"");
    if (!QProcess::startDetached(QStringLiteral("setsid"),
                                 {QStringLiteral("sh"), QStringLiteral("-c"), watchdog,
                                  QStringLiteral("watchdog"),
                                  QString::number(QCoreApplication::applicationPid()), m_instance,
                                  m_folder, scriptPath()})) {
        m_error = QStringLiteral("the watchdog did not start");
        return;
    }
    QString settings;
    if (!runScript({QStringLiteral("start")}) || !runScript({QStringLiteral("env")}, &settings))
        return;
    for (const QString &line : settings.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            m_environment.append({line.left(equals), line.mid(equals + 1)});
    }
    for (const auto &[name, value] : std::as_const(m_environment))
        if (name == QStringLiteral("VELMO_DB_PORT"))
            m_port = value.toInt();
    QFile pidFile(m_folder + QStringLiteral("/mysqld.pid"));
    if (pidFile.open(QIODevice::ReadOnly))
        m_pid = pidFile.readAll().trimmed().toLongLong();
    if (m_pid <= 0 || m_port <= 0)
        m_error = QStringLiteral("the server's pid file or port is missing");
}

PrivateServer::~PrivateServer()
{
    continueProcess();
    runScript({QStringLiteral("stop")});
    QDir(m_folder).removeRecursively();
}

bool PrivateServer::runScript(const QStringList &arguments, QString *output)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMO_DB_INSTANCE"), m_instance);
    script.setProcessEnvironment(environment);
    script.start(scriptPath(), arguments);
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0) {
        m_error =
            QStringLiteral("scripts/db %1 failed: %2")
                .arg(arguments.join(u' '), QString::fromLocal8Bit(script.readAllStandardError()));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(script.readAllStandardOutput());
    return true;
}

void PrivateServer::useForTestDatabases() const
{
    for (const auto &[name, value] : m_environment)
        qputenv(name.toLatin1().constData(), value.toLocal8Bit());
}

bool PrivateServer::stopProcess()
{
    if (!isServer() || ::kill(pid_t(m_pid), SIGSTOP) != 0)
        return false;
    // The signal takes effect a moment later.
    const QDeadlineTimer deadline(5000);
    while (processState(m_pid) != "T" && !deadline.hasExpired())
        QThread::msleep(5);
    return processState(m_pid) == "T";
}

void PrivateServer::continueProcess()
{
    if (isServer())
        ::kill(pid_t(m_pid), SIGCONT);
}

bool PrivateServer::isServer() const
{
    return m_pid > 0 && runsOn(m_pid, m_folder + QStringLiteral("/data"));
}
