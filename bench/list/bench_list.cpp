// The directory list with 1,000 and 10,000 rows, a tenth of them nested one
// level, every row with its own 100 x 100 PNG picture as a real directory has:
// a full refresh (free and rebuild) and a reuse load, on the user-interface
// step alone and with the server call; a search typed over the loaded list;
// scrolling through the whole list; the memory of 10,000 entries; a screen
// showing a small file that holds a huge picture. References:
// the bare server call reading the same rows (the floor no client can beat),
// and the same rows in a plain QListView whose delegate decodes on paint.
// Run against the private test server:
//   VELMO_DB_INSTANCE=test scripts/db start
//   set -a; eval "$(VELMO_DB_INSTANCE=test scripts/db env)"; set +a
//   QT_QPA_PLATFORM=offscreen build/bin/bench_list
#include "connect/TfrmConnect.h"
#include "directory/list/ListRows.h"
#include "directory/list/PictureCache.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/PictureBytes.h"
#include "support/TestDatabase.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>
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
CREATE TABLE bench_pictures (n INT PRIMARY KEY, image LONGBLOB);
DELIMITER //
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
  SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
         isadmin, ischat, isvideo, updated, image
  FROM bench_rows WHERE rec_no <= p_branch ORDER BY branch, rec_no//
CREATE PROCEDURE list_select_search(IN p_uid INT, IN p_pid TEXT, IN p_branch INT,
                                    IN p_search TEXT, IN p_kinds TEXT)
  SELECT parent, rec_no, branch, kind, path, title, info1, info2, email, fqn, ip, orderby,
         isadmin, ischat, isvideo, updated, image
  FROM bench_rows WHERE rec_no <= p_branch AND LOCATE(p_search, title) > 0
  ORDER BY branch, rec_no//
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

// A figure of /proc/self/status in kB: "VmHWM" the peak resident memory of the
// process, "VmRSS" the resident memory now.
long statusKb(const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return 0;
}

long peakKb()
{
    return statusKb("VmHWM");
}

// Starts the peak resident memory afresh from what is resident now.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// One person's own picture stored untouched by another program: a PNG of
// about 160 KB (a head and shoulders on a plain ground) that holds 5,600 x
// 5,600 pixels, 125 MB decoded.
QByteArray hugePicture()
{
    QImage image(5600, 5600, QImage::Format_RGB32);
    image.fill(QColor(0x46, 0x82, 0xB4));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xE6, 0x8C));
    p.drawEllipse(QRect(1400, 700, 2800, 2800));
    p.drawRect(QRect(700, 3800, 4200, 1800));
    p.end();
    return PictureBytes::Png(image);
}

// Notes a paint of `widget` that comes once `ready` holds: the first the
// user sees of a result.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *widget, std::function<bool()> ready) : m_ready(std::move(ready))
    {
        widget->installEventFilter(this);
    }
    void reset() { m_seen = false; }
    // Once the event loop has returned from the paint: the filter sees the
    // event before the widget paints.
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_ready())
            m_seen = true;
        return false;
    }

private:
    std::function<bool()> m_ready;
    bool m_seen = false;
};

bool tasksDone()
{
    return !frmStart->HasRunningTasks();
}

// A distinct 100 x 100 picture for person `n`, shaped like the demo's: two
// initials over a coloured gradient, a PNG of a few KB.
QByteArray personPicture(int n)
{
    QImage image(100, 100, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 100, 100);
    g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 140, 230));
    g.setColorAt(1, QColor::fromHsv((n * 37 + 60) % 360, 200, 150));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    const QString letters = QString(QChar(0x0410 + n % 32)) + QChar(0x0410 + (n / 32) % 32);
    p.drawText(image.rect(), Qt::AlignCenter, letters);
    p.end();
    return PictureBytes::Png(image);
}

// Gives every bench row its own picture, 200 rows to a statement.
qint64 storePictures(const TestDatabase &database)
{
    db::Connection connection(database.admin());
    qint64 total = 0;
    constexpr int kBatch = 200;
    for (int first = 1; first <= 10000; first += kBatch) {
        QStringList values;
        for (int n = first; n < first + kBatch; ++n)
            values << QStringLiteral("(%1, :p%1)").arg(n);
        db::Query query(connection);
        query.setSQL(QStringLiteral("INSERT INTO bench_pictures (n, image) VALUES ") +
                     values.join(u','));
        for (int n = first; n < first + kBatch; ++n) {
            const QByteArray picture = personPicture(n);
            total += picture.size();
            query.bindBlob(QStringLiteral("p%1").arg(n), picture);
        }
        query.execute();
    }
    db::Query update(connection);
    update.setSQL(QStringLiteral(
        "UPDATE bench_rows r JOIN bench_pictures p ON p.n = r.rec_no SET r.image = p.image"));
    update.execute();
    return total;
}

// ---- the reference: a plain list view over a model, painted by a delegate
// that decodes each picture as it paints it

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
        const QImage picture = QImage::fromData(r.image);
        if (!picture.isNull()) {
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(QRectF(b.left() + 4, b.top() + 4, 28, 28), picture);
        }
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

// The reference list shown at the main window's size.
struct ReferenceView {
    QListView view;
    RowModel model;
    RowDelegate delegate;
    ReferenceView()
    {
        delegate.model = &model;
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(600, 591);
        view.show();
    }
};

// Scrolls `bar` from top to bottom a screen at a time, painting each screen;
// the median time per screen.
double perScreenMs(QScrollBar *bar, QWidget *viewport)
{
    std::vector<double> t;
    bar->setValue(0);
    for (int at = 0; at <= bar->maximum(); at += viewport->height()) {
        bar->setValue(at);
        QElapsedTimer clock;
        clock.start();
        viewport->repaint();
        t.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(t);
}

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
    const qint64 pictureBytes = storePictures(database);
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

    // The bare server call: a connection, the statement, every row read.
    auto fetchWith = [&](const QString &sql, int n, const QString &search) {
        db::Connection connection(database.admin());
        db::Query query(connection);
        query.setSQL(sql);
        query.bindInteger(QStringLiteral("n"), n);
        if (!search.isEmpty())
            query.bindString(QStringLiteral("s"), search);
        query.open();
        return ReadListRows(query);
    };
    auto fetch = [&](int n) {
        return fetchWith(QStringLiteral("CALL list_select_nosearch(0,'',:n,'')"), n, {});
    };
    auto paint = [&] { list->viewport()->repaint(); };
    // A load with the server call, timed until the list shows its result; the
    // worker's clean-up afterwards is not waited for by anyone. The wait sleeps
    // as the program's event loop does: spinning, it would take a core from
    // the worker.
    std::function<bool()> shown;
    auto serverLoad = [&] {
        frmStart->RunUpdateList();
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paint();
    };
    auto freeRetired = [] { QCoreApplication::processEvents(); };
    auto settle = [] {
        while (!tasksDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };

    std::printf("%d cores; every row has its own PNG picture (%.1f KB on average)\n\n",
                QThread::idealThreadCount(), pictureBytes / 10000.0 / 1024.0);
    std::printf("%-48s %10s %10s\n", "", "1,000", "10,000");
    struct Figures {
        double full, reuse, fullServer, reuseServer, bare, reference, referenceServer;
    };
    std::vector<Figures> figures;
    for (const int n : {1000, 10000}) {
        const ListRows rows = fetch(n);
        Figures f{};
        const int runs = n > 1000 ? 7 : 15;
        f.bare = timeMs([&] { fetch(n); }, runs);
        // The entries a full refresh takes out are freed at the next turn of
        // the event loop, which in the program comes while the server works:
        // the step alone leaves that turn out.
        f.full = timeMs(
            [&] {
                list->Clear();
                frmStart->ApplyListLoad(rows, frmStart->StartListLoad());
                paint();
            },
            runs, freeRetired);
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

        ReferenceView reference;
        QListView &view = reference.view;
        RowModel &model = reference.model;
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

    // A search typed over the loaded 10,000: from the keystroke (the list
    // timer's wait left out) until the new list is painted, against the bare
    // call of the same statement.
    frmStart->branch_id = 10000;
    const QString word = QStringLiteral("Сотрудник 12");
    const ListRows hits =
        fetchWith(QStringLiteral("CALL list_select_search(0,'',:n,:s,'')"), 10000, word);
    // Back to the whole list, every entry shown, before each keystroke; the
    // bare call is timed after the same step, since the server answers the
    // first search after a full read more slowly than one in a row of them.
    auto wholeList = [&] {
        settle();
        frmStart->editSearch->setText(QString());
        frmStart->TimerStart->stop();
        frmStart->ApplyListLoad(fetch(10000), frmStart->StartListLoad());
        paint();
    };
    double searchBare = 0, search = 0, searchRatio = 0;
    {
        // Until the list has painted the hits itself, as the user sees them.
        PaintWatch hitsPainted(list->viewport(),
                               [&] { return !list->Entry(QStringLiteral("item1"))->Visible(); });
        auto keystroke = [&] {
            hitsPainted.reset();
            frmStart->editSearch->setText(word);
            frmStart->TimerStart->stop();
            frmStart->UpdateSearch();
            while (!hitsPainted.seen())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        auto bare = [&] {
            fetchWith(QStringLiteral("CALL list_select_search(0,'',:n,:s,'')"), 10000, word);
        };
        // The two take turns, and each search is set against the bare call made
        // just before it, so that whatever else the machine and the server are
        // doing weighs on both alike.
        std::vector<double> bareRuns, searchRuns, ratios;
        for (int i = 0; i < 15; ++i) {
            bareRuns.push_back(timeMs(bare, 1, wholeList));
            searchRuns.push_back(timeMs(keystroke, 1, wholeList));
            ratios.push_back(searchRuns.back() / bareRuns.back());
        }
        searchBare = median(bareRuns);
        search = median(searchRuns);
        searchRatio = median(ratios);
    }
    settle();

    // Scrolling through the 10,000 a screen at a time: the first pass decodes
    // what comes into view, the second finds it in the cache where it fits.
    frmStart->editSearch->setText(QString());
    frmStart->TimerStart->stop();
    list->Clear();
    freeRetired();
    frmStart->ApplyListLoad(fetch(10000), frmStart->StartListLoad());
    paint();
    const double scrollCold = perScreenMs(list->verticalScrollBar(), list->viewport());
    const double scrollWarm = perScreenMs(list->verticalScrollBar(), list->viewport());
    double scrollReference = 0;
    {
        ReferenceView reference;
        QListView &view = reference.view;
        RowModel &model = reference.model;
        model.setRows(fetch(10000));
        view.doItemsLayout();
        QApplication::processEvents();
        scrollReference = perScreenMs(view.verticalScrollBar(), view.viewport());
    }

    // Memory: what 10,000 entries hold once the rows they came from are gone,
    // painted from top to bottom, against the reference model holding the same
    // rows with its view laid out.
    long entriesKb = 0, referenceKb = 0;
    list->Clear();
    freeRetired();
    {
        const long before = heapKb();
        frmStart->ApplyListLoad(fetch(10000), frmStart->StartListLoad());
        perScreenMs(list->verticalScrollBar(), list->viewport());
        entriesKb = heapKb() - before;
    }
    {
        ReferenceView reference;
        QListView &view = reference.view;
        RowModel &model = reference.model;
        QApplication::processEvents();
        const long before = heapKb();
        model.setRows(fetch(10000));
        view.doItemsLayout();
        view.viewport()->repaint();
        referenceKb = heapKb() - before;
    }
    const long peak = peakKb();
    const qint64 held = PictureCache::instance().TotalBytes();

    // A huge picture on screen: the first entry shows a small file that holds
    // 5,600 x 5,600 pixels, and the screen is painted again and again as it is
    // while that entry is in view. The time per screen, and the resident
    // memory the painting adds at its peak.
    const QByteArray huge = hugePicture();
    {
        db::Connection connection(database.admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("UPDATE bench_rows SET image = :p WHERE rec_no = 1"));
        query.bindBlob(QStringLiteral("p"), huge);
        query.execute();
    }
    auto hugeOnScreen = [&](int runs) {
        list->Clear();
        freeRetired();
        frmStart->ApplyListLoad(fetch(1000), frmStart->StartListLoad());
        list->verticalScrollBar()->setValue(0);
        malloc_trim(0);
        const long before = statusKb("VmRSS");
        resetPeak();
        const double ms = timeMs(paint, runs);
        return std::pair<double, long>(ms, peakKb() - before);
    };
    const auto [hugeScreen, hugeGrowthKb] = hugeOnScreen(15);
    const qint64 hugeHeld = PictureCache::instance().TotalBytes();
    // The reference: the same screen with every picture decoded whole.
    PictureCache &cache = PictureCache::instance();
    const auto decode = cache.Decode;
    cache.Decode = [](const QByteArray &bytes) { return QImage::fromData(bytes); };
    const auto [wholeScreen, wholeGrowthKb] = hugeOnScreen(3);
    cache.Decode = decode;

    auto row = [&](const char *label, double Figures::*field) {
        std::printf("%-48s %8.1f ms %7.1f ms\n", label, figures[0].*field, figures[1].*field);
    };
    row("bare server call (connection, call, rows read)", &Figures::bare);
    row("full refresh, user-interface step", &Figures::full);
    row("reuse load, user-interface step", &Figures::reuse);
    row("full refresh, with the server call", &Figures::fullServer);
    row("reuse load, with the server call", &Figures::reuseServer);
    row("reference QListView, model reset + layout", &Figures::reference);
    row("reference QListView, with the server call", &Figures::referenceServer);
    std::printf("%-48s %8.2f    %7.2f\n", "ratio full refresh (with server) / bare call",
                figures[0].fullServer / figures[0].bare, figures[1].fullServer / figures[1].bare);
    std::printf("%-48s %8.2f    %7.2f\n", "ratio full refresh / reference (with server)",
                figures[0].fullServer / figures[0].referenceServer,
                figures[1].fullServer / figures[1].referenceServer);
    std::printf("\nsearch \"%s\" over 10,000 (%lld hits): keystroke to painted list %.1f ms, "
                "bare call %.1f ms, ratio %.2f\n",
                qPrintable(word), (long long)hits.size(), search, searchBare, searchRatio);
    std::printf("scrolling 10,000, per screen: first pass %.2f ms, second %.2f ms; reference "
                "decoding on paint %.2f ms (ratio first pass / reference %.2f)\n",
                scrollCold, scrollWarm, scrollReference, scrollCold / scrollReference);
    std::printf("memory of 10,000 entries with pictures, painted through (heap in use): %.1f MB; "
                "reference view %.1f MB; decoded pictures held %.1f MB (bound %.1f MB); peak "
                "resident of the whole run %.1f MB\n",
                entriesKb / 1024.0, referenceKb / 1024.0, held / 1048576.0,
                PictureCache::instance().MaxBytes() / 1048576.0, peak / 1024.0);
    std::printf("a 5,600 x 5,600 picture in a %.1f KB PNG on screen: a screen painted in %.2f ms, "
                "peak resident memory added %.1f MB, decoded pictures held %.1f MB; reference "
                "decoding whole %.1f ms, %.1f MB (ratio of the times %.4f)\n",
                huge.size() / 1024.0, hugeScreen, hugeGrowthKb / 1024.0, hugeHeld / 1048576.0,
                wholeScreen, wholeGrowthKb / 1024.0, hugeScreen / wholeScreen);
    const Figures &big = figures[1];
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("goals, 10,000 rows with pictures:\n");
    std::printf("  full refresh with the server call within 1.3x the bare call: %s (%.2fx)\n",
                verdict(big.fullServer <= 1.3 * big.bare), big.fullServer / big.bare);
    std::printf("  reuse load's user-interface step under 16 ms: %s (%.1f ms)\n",
                verdict(big.reuse < 16), big.reuse);
    std::printf("  search keystroke to painted list within 1.3x the bare call: %s (%.2fx)\n",
                verdict(searchRatio <= 1.3), searchRatio);
    std::printf("  a screen of entries painted in under 4 ms: %s (%.2f ms, first pass)\n",
                verdict(scrollCold < 4), scrollCold);
    std::printf("  10,000 entries with pictures under 80 MB of heap: %s (%.1f MB)\n",
                verdict(entriesKb < 80 * 1024), entriesKb / 1024.0);
    std::printf("  a screen with a 5,600 x 5,600 picture painted in under 4 ms, adding under "
                "16 MB: %s (%.2f ms, %.1f MB)\n",
                verdict(hugeScreen < 4 && hugeGrowthKb < 16 * 1024), hugeScreen,
                hugeGrowthKb / 1024.0);
    delete frmConnect;
    delete frmStart;
    return 0;
}
