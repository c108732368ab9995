// The directory's list calls on the real procedures with 100 branches stored,
// then with 100,000: a company's tree, and the same tree after anyone holding
// the client account has added branches through its column rights. The calls
// show the same 2,000 items in the same 100 branches both times, so their
// cost should not follow the branches stored (goal: under 1.5x). Each figure
// is the median of the call as the client makes it, every row read, on a
// connection of its own.
// Run against the private test server:
//   VELMO_DB_INSTANCE=test scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=test scripts/db env)"; set +a
//   build/bin/bench_listcalls
#include "TimedRead.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Nine departments of ten sections each under the head office (100
// branches), 2,000 people spread over the sections, every tenth with a
// message waiting for the administrator, who works in department 2 (the head
// of sections 20..29).
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM items; DELETE FROM branches; DELETE FROM branch_ids;
INSERT INTO branches (rec_no, parent, title, orderby) VALUES (1, 0, 'Головной офис', 0);
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT seq, 1, CONCAT('Департамент ', seq), 10 - seq FROM seq_2_to_10;
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT seq, seq DIV 10, CONCAT('Отдел ', seq), seq MOD 10 FROM seq_20_to_109;
INSERT INTO items (rec_no, branch, kind, title, info1, info2, email, isadmin, ischat, pid)
VALUES (1, 2, 1, 'Администратор', 'ИТ', '100', 'admin@corp.example', 1, 1, MD5('1pw'));
INSERT INTO items (rec_no, branch, kind, title, info1, info2, email, ischat)
SELECT seq, 20 + seq MOD 90, 1 + seq MOD 3,
       CONCAT(ELT(1 + seq MOD 5, 'Иванов', 'Петрова', 'Сидоров', 'Кузнецова', 'Смирнов'),
              ' Сотрудник ', seq),
       CONCAT('Должность ', seq MOD 37), CONCAT('доб. ', 1000 + seq),
       CONCAT('user', seq, '@corp.example'), 1
FROM seq_2_to_2000;
INSERT INTO messages (sender, recipient, anytext)
SELECT seq, 1, 'Вопрос' FROM seq_2_to_2000 WHERE seq MOD 10 = 0;
)SQL";

// What was added: 99,900 branches, a thousand at the top and the rest nested
// below them ten to a parent, none of them with anybody in it.
const char *const kAddedBranches = R"SQL(
SET NAMES utf8mb4;
INSERT INTO branches (rec_no, parent, title, orderby)
SELECT 1000 + seq, IF(seq <= 1000, 0, 1000 + seq DIV 10), CONCAT('Добавлено ', seq), 0
FROM seq_1_to_99900 ORDER BY seq;
)SQL";

struct Call {
    const char *name;
    QString sql;
    std::function<void(db::Query &)> bind;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestDatabase database(TestDatabase::Server);
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_listcalls: %s; see the comment at the top\n",
                     qPrintable(database.error()));
        return 1;
    }
    if (!database.exec(QString::fromUtf8(kSeed))) {
        std::fprintf(stderr, "bench_listcalls: the directory did not load\n");
        return 1;
    }
    const QString pid =
        QString::fromLatin1(QCryptographicHash::hash("1pw", QCryptographicHash::Md5).toHex());
    const auto login = [pid](db::Query &q) {
        q.bindInteger(QStringLiteral("uid"), 1);
        q.bindString(QStringLiteral("pid"), pid);
    };
    const QString kinds = QStringLiteral("1,2,3,");
    const std::vector<Call> calls{
        {"list_select_nosearch, every branch",
         QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"),
         [&](db::Query &q) {
             login(q);
             q.bindInteger(QStringLiteral("branch"), -1);
             q.bindString(QStringLiteral("kinds"), kinds);
         }},
        {"list_select_nosearch, one department",
         QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);"),
         [&](db::Query &q) {
             login(q);
             q.bindInteger(QStringLiteral("branch"), 2);
             q.bindString(QStringLiteral("kinds"), kinds);
         }},
        {"list_select_search, a surname",
         QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);"),
         [&](db::Query &q) {
             login(q);
             q.bindInteger(QStringLiteral("branch"), 2);
             q.bindString(QStringLiteral("search"), QStringLiteral("иванов"));
             q.bindString(QStringLiteral("kinds"), kinds);
         }},
        {"list_select_search, not logged in",
         QStringLiteral("CALL list_select_search(-1,'',:branch,:search,:kinds);"),
         [&](db::Query &q) {
             q.bindInteger(QStringLiteral("branch"), -1);
             q.bindString(QStringLiteral("search"), QStringLiteral("сотрудник 12"));
             q.bindString(QStringLiteral("kinds"), kinds);
         }},
        {"list_select_mess (the inbox)", QStringLiteral("CALL list_select_mess(:uid,:pid);"),
         login},
        {"branches_select, the user's department",
         QStringLiteral("CALL branches_select(:auth_branch);"),
         [](db::Query &q) { q.bindInteger(QStringLiteral("auth_branch"), 2); }},
    };

    std::printf("%-42s %7s %12s %12s %7s\n", "", "rows", "100", "100,000", "ratio");
    std::vector<double> small;
    std::vector<int> rows(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        TimedRead::run(database.client(), calls[i].sql, calls[i].bind, 1,
                       rows[i]); // warm the server's caches
        small.push_back(
            TimedRead::run(database.client(), calls[i].sql, calls[i].bind, 15, rows[i]));
    }

    QElapsedTimer clock;
    clock.start();
    if (!database.exec(QString::fromUtf8(kAddedBranches))) {
        std::fprintf(stderr, "bench_listcalls: the added branches did not load\n");
        return 1;
    }
    const double addSeconds = clock.elapsed() / 1000.0;
    const QString stored = database.scalar(QStringLiteral("SELECT COUNT(*) FROM branches"));

    double worst = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        int after = 0;
        TimedRead::run(database.client(), calls[i].sql, calls[i].bind, 1, after);
        const double large =
            TimedRead::run(database.client(), calls[i].sql, calls[i].bind, 15, after);
        const double ratio = large / small[i];
        worst = std::max(worst, ratio);
        std::printf("%-42s %7d %9.2f ms %9.2f ms %6.2fx%s\n", calls[i].name, rows[i], small[i],
                    large, ratio, after == rows[i] ? "" : "  (rows differ!)");
    }
    std::printf("\n%s branches stored after adding (%.1f s for 99,900 as the administrator)\n",
                qPrintable(stored), addSeconds);
    std::printf("worst ratio %.2fx (goal: under 1.5x)\n", worst);
    return 0;
}
