// The directory list with 1,000 and 10,000 rows, a tenth of them nested one
// level: a full refresh (free and rebuild) and a reuse load, measured on the
// user-interface step alone and with the server call, the memory of 10,000
// entries, and the same rows in a plain QListView with a model and a delegate
// as the reference. Run against the private test server:
//   VELMO_DB_INSTANCE=test scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=test scripts/db env)"; set +a
//   QT_QPA_PLATFORM=offscreen build/bin/bench_list
#include "ListRows.h"
#include "TMyList.h"
#include "TestDatabase.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"
#include "db/Query.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Rows of the list's shape, made on the server; the `branch` parameter caps
// the record numbers, so one procedure serves both sizes.
const char *kFixture = R"SQL(
SET NAMES utf8mb4;
SET SESSION max_recursive_iterations = 20000;
CREATE TABLE bench_rows (rec_no INT PRIMARY KEY, parent INT, branch INT, kind INT,
  path VARCHAR(50), title VARCHAR(100), info1 VARCHAR(100), info2 VARCHAR(100),
  email VARCHAR(100), fqn VARCHAR(100), ip VARCHAR(50), orderby INT, isadmin INT, ischat INT,
  isvideo INT, updated DATETIME, image LONGBLOB);
INSERT INTO bench_rows
WITH RECURSIVE s (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 10000)
SELECT n, IF(n MOD 10 = 0, n - 1, 0), 1 + (n - 1) DIV 1000, 1 + n MOD 2, '1.',
       CONCAT('Сотрудник ', n, ' Иванов Иван Иванович'), CONCAT('Должность ', n MOD 37),
       CONCAT('доб. ', 1000 + n MOD 900, ', к. ', n MOD 500),
       IF(n MOD 3 = 0, CONCAT('user', n, '@corp.example'), ''), '', '', n, 0, n MOD 2, 0,
       NOW() - INTERVAL n MINUTE, NULL
FROM s;
DELIMITER //
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
  SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
         isadmin, ischat, isvideo, updated, image
  FROM bench_rows WHERE rec_no <= p_branch ORDER BY branch, rec_no//
DELIMITER ;
)SQL";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median time of `f`; `prepare` runs before each timed run, untimed.
double timeMs(const std::function<void()> &f, int runs, const std::function<void()> &prepare = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer clock;
        clock.start();
        f();
        t.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(t);
}

// Heap in use, in kB: what the entries themselves hold, whatever the allocator
// keeps resident from earlier runs.
long heapKb()
{
    return long(mallinfo2().uordblks / 1024);
}

// Peak resident memory of the process, in kB.
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

bool tasksDone()
{
    return !frmStart->HasRunningTasks();
}

// ---- the reference: a plain list view over a model, painted by a delegate

class RowModel : public QAbstractListModel {
public:
    ListRows rows;
    void setRows(const ListRows &r)
    {
        beginResetModel();
        rows = r;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? rows.at(index.row()).title : QVariant();
    }
};

class RowDelegate : public QStyledItemDelegate {
public:
    const RowModel *model = nullptr;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), 40);
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const ListRow &r = model->rows.at(index.row());
        const QRectF b = QRectF(option.rect).adjusted(3, 1, -3, -1);
        p->fillRect(b, QColor(0xB0, 0xC4, 0xDE));
        QFont f = option.font;
        f.setPixelSize(14);
        f.setBold(true);
        p->setFont(f);
        p->drawText(b.adjusted(40, 0, -5, 0), Qt::AlignLeft | Qt::AlignTop, r.title);
        f.setBold(false);
        p->setFont(f);
        p->drawText(b.adjusted(40, 16, -5, 0), Qt::AlignLeft | Qt::AlignTop, r.info1);
        p->drawText(b.adjusted(40, 16, -5, 0), Qt::AlignRight | Qt::AlignTop, r.info2);
        p->setPen(QColor(0x80, 0x80, 0x80));
        p->drawRect(b.adjusted(0, 0, -1, -1));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestDatabase database(TestDatabase::Empty);
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_list: %s; see the comment at the top\n",
                     qPrintable(database.error()));
        return 1;
    }
    if (!database.exec(QString::fromUtf8(kFixture))) {
        std::fprintf(stderr, "bench_list: the fixture did not load\n");
        return 1;
    }
    QTemporaryDir docs;
    TfrmStart::documentsFolderOverride = docs.path();
    TfrmStart::programFolderOverride = docs.path();
    new TfrmStart;
    new TfrmConnect;
    frmStart->resize(600, 636);
    frmStart->show();
    QApplication::processEvents();
    // Only the loads measured here may run: no start-up chain, no poll.
    frmConnect->TimerStart->stop();
    frmStart->TimerCheckMess->stop();
    frmConnect->SetTemplate(database.admin());
    frmConnect->KindComma = QStringLiteral("1,2,");
    for (int id : {1, 2}) {
        auto kind = std::make_unique<TMyKind>();
        kind->id = id;
        kind->bitmap = frmStart->Images.at(id == 1 ? 13 : 9);
        frmConnect->ListOfKind.push_back(std::move(kind));
    }
    frmStart->branches_list.append(QStringLiteral("1=Отдел"));
    TMyList *list = frmStart->ScrollBar;

    auto fetch = [&](int n) {
        db::Connection connection(database.admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("CALL list_select_nosearch(0,'',:n,'')"));
        query.bindInteger(QStringLiteral("n"), n);
        query.open();
        return ReadListRows(query);
    };
    auto paint = [&] { list->viewport()->repaint(); };
    // A load with the server call, timed until the list shows its result; the
    // worker's clean-up afterwards is not waited for by anyone.
    std::function<bool()> shown;
    auto serverLoad = [&] {
        frmStart->RunUpdateList();
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        paint();
    };
    auto settle = [] {
        while (!tasksDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };

    std::printf("%-44s %10s %10s\n", "", "1,000", "10,000");
    struct Figures {
        double full, reuse, fullServer, reuseServer, reference, referenceServer;
    };
    std::vector<Figures> figures;
    long entriesKb = 0, referenceKb = 0, peak = 0;
    for (const int n : {1000, 10000}) {
        const ListRows rows = fetch(n);
        Figures f{};
        const int runs = n > 1000 ? 7 : 15;
        f.full = timeMs(
            [&] {
                list->Clear();
                frmStart->ApplyListLoad(rows, frmStart->StartListLoad());
                paint();
            },
            runs);
        f.reuse = timeMs(
            [&] {
                frmStart->ApplyListLoad(rows, frmStart->StartListLoad());
                paint();
            },
            runs);
        frmStart->branch_id = n;
        const int entries = n + (n > 1000 ? 10 : 1); // items and branch headers
        shown = [&] { return list->EntryCount() == entries; };
        f.fullServer = timeMs(
            [&] {
                list->Clear();
                serverLoad();
            },
            runs, settle);
        shown = [&] { return list->Entry(QStringLiteral("item1"))->Visible(); };
        f.reuseServer = timeMs(serverLoad, runs, [&] {
            settle();
            list->Entry(QStringLiteral("item1"))->SetVisible(false);
        });
        settle();
        if (list->EntryCount() != entries) {
            std::fprintf(stderr, "bench_list: %d entries for %d rows\n%s\n", list->EntryCount(), n,
                         qPrintable(frmStart->log_full().join(u'\n')));
            return 1;
        }

        QListView view;
        RowModel model;
        RowDelegate delegate;
        delegate.model = &model;
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(600, 591);
        view.show();
        QApplication::processEvents();
        auto referenceLoad = [&](const ListRows &r) {
            model.setRows(r);
            view.doItemsLayout();
            view.viewport()->repaint();
        };
        referenceLoad(rows);
        f.reference = timeMs(
            [&] {
                model.setRows({});
                referenceLoad(rows);
            },
            runs);
        f.referenceServer = timeMs([&] { referenceLoad(fetch(n)); }, runs);
        figures.push_back(f);
    }
    // Memory: what 10,000 entries hold once the rows they came from are gone
    // (their texts are shared with the rows until then), against the reference
    // model holding the same rows, with its view laid out.
    list->Clear();
    frmStart->branch_id = 0;
    frmStart->RunUpdateList();
    settle();
    {
        const long before = heapKb();
        frmStart->ApplyListLoad(fetch(10000), frmStart->StartListLoad());
        paint();
        entriesKb = heapKb() - before;
    }
    {
        QListView view;
        RowModel model;
        RowDelegate delegate;
        delegate.model = &model;
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(600, 591);
        view.show();
        QApplication::processEvents();
        const long before = heapKb();
        model.setRows(fetch(10000));
        view.doItemsLayout();
        view.viewport()->repaint();
        referenceKb = heapKb() - before;
    }
    peak = peakKb();

    auto row = [&](const char *label, double Figures::*field) {
        std::printf("%-44s %8.1f ms %7.1f ms\n", label, figures[0].*field, figures[1].*field);
    };
    row("full refresh, user-interface step", &Figures::full);
    row("reuse load, user-interface step", &Figures::reuse);
    row("full refresh, with the server call", &Figures::fullServer);
    row("reuse load, with the server call", &Figures::reuseServer);
    row("reference QListView, model reset + layout", &Figures::reference);
    row("reference QListView, with the server call", &Figures::referenceServer);
    std::printf("%-44s %8.2f    %7.2f\n", "ratio full refresh / reference (UI step)",
                figures[0].full / figures[0].reference, figures[1].full / figures[1].reference);
    std::printf("%-44s %8.2f    %7.2f\n", "ratio full refresh / reference (with server)",
                figures[0].fullServer / figures[0].referenceServer,
                figures[1].fullServer / figures[1].referenceServer);
    std::printf("memory of 10,000 entries (heap in use): %.1f MB; reference view %.1f MB; "
                "peak resident of the whole run %.1f MB\n",
                entriesKb / 1024.0, referenceKb / 1024.0, peak / 1024.0);
    const Figures &big = figures[1];
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("goals, 10,000 rows:\n");
    std::printf("  full refresh under 150 ms: %s (user-interface step %.1f ms, with the server "
                "call %.1f ms)\n",
                verdict(big.full < 150 && big.fullServer < 150), big.full, big.fullServer);
    std::printf("  full refresh within 3x the reference: with the server call %s (%.2fx), "
                "user-interface step alone %s (%.2fx)\n",
                verdict(big.fullServer <= 3 * big.referenceServer),
                big.fullServer / big.referenceServer, verdict(big.full <= 3 * big.reference),
                big.full / big.reference);
    std::printf("  reuse load under 30 ms (user-interface step): %s\n", verdict(big.reuse < 30));
    std::printf("  10,000 entries under 60 MB: %s\n", verdict(entriesKb < 60 * 1024));
    delete frmConnect;
    delete frmStart;
    return 0;
}
