/*
 * Makes and drops a database named after the test and the process through scripts/db, with the
 * server's host, port, socket and accounts read from the environment. Every SQL helper pipes its
 * text into the mariadb command-line client as root over the server's socket, and scalar,
 * loadFixture and wrapProcedure all rest on exec. wrapProcedure reads a procedure's definition
 * back from mysql.proc and installs it again under another name behind a new procedure.
 */
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString scriptPath()
{
    return QStringLiteral(VELMO_SOURCE_DIR "/scripts/db");
}

} // namespace

TestDatabase::TestDatabase(Content content)
{
    if (env("VELMO_DB_PORT").isEmpty()) {
        m_error = QStringLiteral("No test server: run the tests through scripts/test");
        return;
    }
    const QString test =
        env("VELMO_TEST_NAME").isEmpty() ? QStringLiteral("t") : env("VELMO_TEST_NAME");
    // Test "orders" in process 4242 gives "orders_4242", so executables running at once get
    // databases of their own; without VELMO_TEST_NAME the prefix is "t".
    m_name = QStringLiteral("%1_%2").arg(test).arg(QCoreApplication::applicationPid());
    QProcess p;
    QStringList args{QStringLiteral("load"), m_name};
    // Server content adds no flag.
    if (content == Demo)
        args << QStringLiteral("--demo");
    else if (content == Empty)
        args << QStringLiteral("--empty");
    p.start(scriptPath(), args);
    // Waits up to two minutes; on failure m_ready stays false, so the destructor drops nothing.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("scripts/db load failed: ") +
                  QString::fromLocal8Bit(p.readAllStandardError());
        return;
    }
    m_ready = true;
}

TestDatabase::~TestDatabase()
{
    if (m_ready) {
        QProcess p;
        p.start(scriptPath(), {QStringLiteral("drop"), m_name});
        // The drop's outcome is not checked.
        p.waitForFinished(60000);
    }
}

db::ConnectionSettings TestDatabase::client() const
{
    db::ConnectionSettings s;
    s.server = env("VELMO_DB_HOST");
    s.port = env("VELMO_DB_PORT").toInt();
    s.database = m_name;
    s.username = env("VELMO_DB_USER");
    s.password = env("VELMO_DB_PASSWORD");
    return s;
}

db::ConnectionSettings TestDatabase::admin() const
{
    db::ConnectionSettings s = client();
    s.username = env("VELMO_DB_ADMIN_USER");
    s.password = env("VELMO_DB_ADMIN_PASSWORD");
    return s;
}

void TestDatabase::startSession(QProcess &p) const
{
    // --unbuffered lets a long session's output be read while it still runs, as TableLock needs;
    // --batch, --raw and --skip-column-names leave bare values with tabs and newlines unescaped.
    p.start(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-S"), env("VELMO_DB_SOCKET"),
             QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("--batch"),
             QStringLiteral("--raw"), QStringLiteral("--unbuffered"),
             QStringLiteral("--skip-column-names"), m_name});
}

bool TestDatabase::exec(const QString &sql, QString *output) const
{
    QProcess p;
    startSession(p);
    p.write(sql.toUtf8());
    // Closing input makes the client end once it has run the last statement.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString TestDatabase::scalar(const QString &sql) const
{
    QString out;
    // The exit status is ignored: a failed query yields whatever standard output it left.
    exec(sql, &out);
    return out.trimmed();
}

bool TestDatabase::loadFixture(const QString &sql) const
{
    // The grant runs only once the fixture succeeded, and only for the client account connecting
    // from 127.0.0.1.
    return exec(sql) && exec(QStringLiteral("GRANT EXECUTE ON `%1`.* TO '%2'@'127.0.0.1';")
                                 .arg(m_name, client().username));
}

bool TestDatabase::wrapProcedure(const QString &name, const QString &prologue) const
{
    const QString routine =
        QStringLiteral(
            " FROM mysql.proc WHERE db = DATABASE() AND type = 'PROCEDURE' AND name = '%1'")
            .arg(name);
    const QString params = scalar(QStringLiteral("SELECT param_list") + routine);
    const QString body = scalar(QStringLiteral("SELECT body") + routine);
    // An empty body means there is no such procedure in this database.
    if (body.isEmpty())
        return false;
    QStringList arguments;
    static const QRegularExpression parameter(
        QStringLiteral("(?:^|,)\\s*(?:(?:IN|OUT|INOUT)\\s+)?([A-Za-z_]\\w*)\\s+[A-Za-z]"),
        QRegularExpression::CaseInsensitiveOption);
    // Parameters "IN p_uid INT, OUT p_name VARCHAR(40)" give the arguments "p_uid,p_name".
    for (const QRegularExpressionMatch &m : parameter.globalMatch(params))
        arguments << m.captured(1);
    const QString real = name + QStringLiteral("_real");
    // The copy under _real is made before the original is dropped, and DELIMITER lets the bodies'
    // semicolons pass through the command-line client.
    return loadFixture(QStringLiteral("SET NAMES utf8mb4;\n"
                                      "DROP PROCEDURE IF EXISTS %1;\n"
                                      "DELIMITER //\n"
                                      "CREATE PROCEDURE %1(%2) MODIFIES SQL DATA %3//\n"
                                      "DROP PROCEDURE %4//\n"
                                      "CREATE PROCEDURE %4(%2) MODIFIES SQL DATA\n"
                                      "BEGIN\n%5\nCALL %1(%6);\nEND//\n"
                                      "DELIMITER ;\n")
                           .arg(real, params, body, name, prologue, arguments.join(u',')));
}
