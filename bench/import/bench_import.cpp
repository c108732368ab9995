// The contact import of 10,000 rows end to end: from "Выполнить импорт" until
// every row is an item of the directory, against 10,000 plain list_addedit
// calls on one connection as the reference. The window must keep painting
// throughout; the longest stretch without a paint of the grid is printed.
// Run against the private test server:
//   VELMO_DB_INSTANCE=test scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=test scripts/db env)"; set +a
//   QT_QPA_PLATFORM=offscreen build/bin/bench_import
#include "connect/TfrmConnect.h"
#include "directory/contacts/TfrmImportTable.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kRows = 10000;
constexpr int kBranch = 10;

const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM items; DELETE FROM branches;
INSERT INTO branches (rec_no, parent, title) VALUES (10, 0, 'Бухгалтерия');
INSERT INTO items (rec_no, kind, title, branch, isadmin, pid) VALUES
  (1, 1, 'Администратор', 10, 1, MD5('1pw'));
)SQL";

QString title(int n)
{
    return QStringLiteral("Сотрудник %1 Иванов Иван Иванович").arg(n);
}

int itemCount(const TestDatabase &database)
{
    return database.scalar(QStringLiteral("SELECT COUNT(*) FROM items")).toInt() - 1;
}

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The longest time the user-interface thread let a 10 ms timer wait: how long
// the window could not have painted or taken a click.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { note(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        note();
        m_timer.stop();
    }
    double longestMs = 0;

private:
    void note()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        longestMs = std::max(longestMs, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestDatabase database(TestDatabase::Server);
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_import: %s; see the comment at the top\n",
                     qPrintable(database.error()));
        return 1;
    }
    if (!database.exec(QString::fromUtf8(kSeed))) {
        std::fprintf(stderr, "bench_import: the seed did not load\n");
        return 1;
    }
    const QString pid = TfrmConnect::GetPID(1, QStringLiteral("pw"));

    // Reference: the same rows, one plain call after the other on one connection.
    double referenceMs = 0;
    {
        db::Connection connection(database.client());
        db::Query q(connection);
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < kRows; ++n) {
            q.setSQL(QStringLiteral("CALL list_addedit(:uid,:pid,:kind,:title,:branch,:parent,"
                                    ":info1,:info2,:email,:fqn);"));
            q.bindInteger(QStringLiteral("uid"), 1);
            q.bindString(QStringLiteral("pid"), pid);
            q.bindInteger(QStringLiteral("kind"), 1);
            q.bindString(QStringLiteral("title"), title(n));
            q.bindInteger(QStringLiteral("branch"), kBranch);
            q.bindInteger(QStringLiteral("parent"), 0);
            q.bindString(QStringLiteral("info1"), QStringLiteral("Должность %1").arg(n % 37));
            q.bindString(QStringLiteral("info2"), QStringLiteral("доб. %1").arg(1000 + n % 900));
            q.bindString(QStringLiteral("email"), QStringLiteral("user%1@corp.example").arg(n));
            q.bindString(QStringLiteral("fqn"), QString());
            q.execute();
        }
        referenceMs = clock.nsecsElapsed() / 1e6;
    }
    const int referenceRows = itemCount(database);
    database.exec(QStringLiteral("DELETE FROM items WHERE rec_no <> 1"));

    QTemporaryDir docs;
    TfrmStart::documentsFolderOverride = docs.path();
    TfrmStart::programFolderOverride = docs.path();
    new TfrmStart;
    new TfrmConnect;
    frmStart->show();
    QApplication::processEvents();
    frmConnect->TimerStart->stop();
    frmStart->TimerCheckMess->stop();
    frmConnect->SetTemplate(database.client());
    frmStart->auth_id = 1;
    frmStart->auth_pid = pid;
    frmStart->auth_isadmin = true;
    frmStart->branch_id = kBranch;
    frmStart->branches_list.append(QStringLiteral("10=Бухгалтерия"));

    frmStart->RunAction(frmStart->actImportList);
    TfrmImportTable *window = frmStart->findChild<TfrmImportTable *>();
    if (!window) {
        std::fprintf(stderr, "bench_import: the import window did not open\n");
        return 1;
    }
    QString table;
    for (int n = 0; n < kRows; ++n)
        table += title(n) + u'\t' + QStringLiteral("Должность %1").arg(n % 37) + u'\t' +
                 QStringLiteral("доб. %1").arg(1000 + n % 900) + u'\t' +
                 QStringLiteral("user%1@corp.example").arg(n) + u'\n';
    window->LoadText(table);
    const QList<QAction *> roles = window->pmCol->actions(); // title, info1, info2, e-mail, ...
    for (int col = 0; col < 4; ++col) {
        window->myGrid->setCurrentCell(0, col);
        roles.at(col)->trigger();
    }
    QApplication::processEvents();

    PaintCount gridPaints(window->myGrid->viewport());
    StallWatch stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    window->btnImport->click();
    const double loopMs = clock.nsecsElapsed() / 1e6;
    const int paintsInLoop = gridPaints.paints;
    // Every row is in the directory once the last call has handed its result
    // over: each call's statement has run by then. Counted afterwards, untimed.
    while (frmStart->HasRunningTasks()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (clock.elapsed() > 600000) {
            std::fprintf(stderr, "bench_import: the calls still run after 10 minutes\n");
            return 1;
        }
    }
    const double importMs = clock.nsecsElapsed() / 1e6;
    stalls.stop();
    const int importedRows = itemCount(database);

    const double referenceRate = referenceRows / (referenceMs / 1000);
    const double importRate = importedRows / (importMs / 1000);
    const double ratio = importRate / referenceRate;
    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("reference, %d list_addedit calls on one connection: %8.0f ms, %7.0f rows/s\n",
                referenceRows, referenceMs, referenceRate);
    std::printf("import of %d rows, end to end:                     %8.0f ms, %7.0f rows/s\n",
                importedRows, importMs, importRate);
    std::printf("  of which the row loop of the window:              %8.0f ms\n", loopMs);
    std::printf("  grid painted %d times during the row loop; longest wait of the event loop "
                "%.0f ms\n",
                paintsInLoop, stalls.longestMs);
    std::printf("ratio import / reference: %.2fx; goal at least 0.8x: %s\n", ratio,
                ratio >= 0.8 ? "met" : "missed");
    return 0;
}
