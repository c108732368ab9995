// How long the start-up chain takes against a local server, next to the cost of
// one bare round trip on a fresh connection: the ratio is our own overhead.
// Run against the demo server:
//   VELMO_DB_INSTANCE=demo scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=demo scripts/db env)"; set +a
//   USERDOMAIN=DEMO USERNAME=admin QT_QPA_PLATFORM=offscreen build/bin/bench_startup
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Reads the server from the variables that the db script's env command exports. A missing or
// non-numeric port comes out as 0, which main takes to mean that no server is set.
db::ConnectionSettings serverFromEnvironment()
{
    db::ConnectionSettings s;
    s.server = qEnvironmentVariable("VELMO_DB_HOST");
    s.port = qEnvironmentVariableIntValue("VELMO_DB_PORT");
    s.database = qEnvironmentVariable("VELMO_DB_NAME");
    s.username = qEnvironmentVariable("VELMO_DB_USER");
    s.password = qEnvironmentVariable("VELMO_DB_PASSWORD");
    return s;
}

// Takes the samples by value, so sorting leaves the caller's vector alone. An even count picks the
// upper middle value: 20 runs give index 10 of 0..19. main always passes 20 samples, never an
// empty vector.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The chain counts as done once the main window's log has a line for the kinds and one for the
// branch titles, each matched on the text after the first ": ", and no task still runs.
bool chainDone()
{
    const QStringList log = frmStart->log_full();
    auto has = [&](const QString &prefix) {
        return std::any_of(log.cbegin(), log.cend(), [&](const QString &line) {
            return line.section(QStringLiteral(": "), 1).startsWith(prefix);
        });
    };
    return has(QStringLiteral("Типы загружены")) && has(QStringLiteral("Подразделы загружены")) &&
           !frmStart->HasRunningTasks();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const db::ConnectionSettings server = serverFromEnvironment();
    if (server.port == 0) {
        std::fprintf(stderr, "bench_startup: no server; see the comment at the top\n");
        return 1;
    }
    // Points the documents and program folders at a temporary folder, so the runs read and write
    // no settings of the user's own. The folder goes when main returns.
    QTemporaryDir docs;
    TfrmStart::documentsFolderOverride = docs.path();
    TfrmStart::programFolderOverride = docs.path();

    const int runs = 20;
    std::vector<double> chain, bare;
    bool loggedIn = true;
    for (int i = 0; i < runs; ++i) {
        // Each run builds a fresh main window and data module, reached through frmStart and
        // frmConnect, and deletes both before the next run. The main window comes first, as in the
        // program.
        new TfrmStart;
        new TfrmConnect;
        frmConnect->SetTemplate(server);
        QElapsedTimer timer;
        timer.start();
        // The start timer's handler is called directly, so the timed span holds the chain and not
        // a timer's delay.
        frmConnect->TimerStartTimer();
        // Spins the event loop in slices of at most 1 ms until chainDone holds. There is no time
        // limit, so a chain that never completes keeps the bench here.
        while (!chainDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        chain.push_back(timer.nsecsElapsed() / 1e6);
        // A failed login in any single run marks the whole result.
        loggedIn = loggedIn && frmStart->auth_id >= 0;
        delete frmConnect;
        delete frmStart;
    }
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Connecting, preparing and opening all fall inside the timed span. The sample is taken
        // before the connection leaves scope, so closing it is not counted.
        db::Connection connection(server);
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT 1"));
        query.open();
        bare.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double c = median(chain), b = median(bare);
    std::printf("start-up chain (kinds, login, branch titles applied): %.2f ms median of %d%s\n", c,
                runs, loggedIn ? "" : " (login failed: set USERDOMAIN/USERNAME of a stored user)");
    std::printf("bare SELECT 1 on a fresh connection:                  %.2f ms median of %d\n", b,
                runs);
    // A chain of 30 ms against a 5 ms bare round trip prints 6.0.
    std::printf("ratio chain / bare round trip:                        %.1f\n", c / b);
    return 0;
}
