// The branch tree's read on the real procedure against a bare SELECT of the
// same rows, after anyone holding the client account has added 200,000
// branches at the top through its column rights: every tree load of every
// user reads them all, so the procedure's cost must follow the rows it
// answers (goal: the whole tree within 2x the bare SELECT in any order). The
// same rows read in the order the call answers them are timed beside it: a
// bare SELECT that sorts them as the tree needs. The user's own department is
// timed too: its cost must not follow the branches stored elsewhere. Each
// figure is the median of the statement as the client runs it, every row
// read, on a connection of its own.
// Run against the private test server:
//   VELMO_DB_INSTANCE=test scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=test scripts/db env)"; set +a
//   build/bin/bench_branchtree
#include "TimedRead.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A company's tree (the head office, nine departments of ten sections each),
// then 200,000 branches added at the top as a script adds them, numbered
// after it, with titles that sort otherwise than their numbers ("… 10" before
// "… 2").
const char *const kBranches = R"SQL(
SET NAMES utf8mb4;
DELETE FROM items; DELETE FROM branches; DELETE FROM branch_ids;
INSERT INTO branches (rec_no, parent, title, orderby) VALUES (1, 0, 'Головной офис', 0);
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT seq, 1, CONCAT('Департамент ', seq), 10 - seq FROM seq_2_to_10;
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT seq, seq DIV 10, CONCAT('Отдел ', seq), seq MOD 10 FROM seq_20_to_109;
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT 1000 + seq, 0, CONCAT('Добавлено ', seq), 0 FROM seq_1_to_200000;
)SQL";

const char *const kColumns = "parent, rec_no, orderby, path, title, info1, info2, allow_read, "
                             "allow_edit";

struct Case {
    const char *name;
    QString call;    // as the client sends it
    QString bare;    // the same rows, read straight from the table
    QString ordered; // the same, in the order the call answers them
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestDatabase database(TestDatabase::Server);
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_branchtree: %s; see the comment at the top\n",
                     qPrintable(database.error()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    if (!database.exec(QString::fromUtf8(kBranches))) {
        std::fprintf(stderr, "bench_branchtree: the branches did not load\n");
        return 1;
    }
    const double addSeconds = clock.elapsed() / 1000.0;
    const QString stored = database.scalar(QStringLiteral("SELECT COUNT(*) FROM branches"));

    const QString columns = QString::fromLatin1(kColumns);
    const QString all = QStringLiteral("SELECT %1 FROM branches").arg(columns);
    const QString department =
        QStringLiteral("SELECT %1 FROM branches WHERE rec_no = 2 OR parent = 2").arg(columns);
    const QString order = QStringLiteral(" ORDER BY parent, orderby, title, rec_no");
    const std::vector<Case> cases{
        {"every branch", QStringLiteral("CALL branches_select(0);"), all, all + order},
        {"the user's department", QStringLiteral("CALL branches_select(2);"), department,
         department + order},
    };

    std::printf("%-24s %8s %12s %12s %7s %14s %7s\n", "", "rows", "procedure", "bare SELECT",
                "ratio", "same order", "ratio");
    double worst = 0;
    for (const Case &c : cases) {
        int callRows = 0;
        int bareRows = 0;
        int orderedRows = 0;
        constexpr int runs = 11;
        // the first runs warm the server's caches
        TimedRead::run(database.client(), c.call, {}, 1, callRows);
        TimedRead::run(database.admin(), c.bare, {}, 1, bareRows);
        TimedRead::run(database.admin(), c.ordered, {}, 1, orderedRows);
        const double call = TimedRead::run(database.client(), c.call, {}, runs, callRows);
        const double bare = TimedRead::run(database.admin(), c.bare, {}, runs, bareRows);
        const double ordered = TimedRead::run(database.admin(), c.ordered, {}, runs, orderedRows);
        if (callRows > 1000)
            worst = std::max(worst, call / bare);
        std::printf("%-24s %8d %9.2f ms %9.2f ms %6.2fx %11.2f ms %6.2fx%s\n", c.name, callRows,
                    call, bare, call / bare, ordered, call / ordered,
                    callRows == bareRows && callRows == orderedRows ? "" : "  (rows differ!)");
    }
    std::printf("\n%s branches stored (%.1f s to add them as the administrator)\n",
                qPrintable(stored), addSeconds);
    std::printf("every branch: %.2fx the bare SELECT (goal: under 2x)\n", worst);
    return 0;
}
