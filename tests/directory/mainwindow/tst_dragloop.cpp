// Moves by drag and drop in the platform's own drag loop, on X11 with a window
// manager, the pointer and Ctrl driven by xdotool: the branch tree and the main
// list of the demo directory, with a reload of what is dragged while the drag
// is under way. Without such a desktop the tests skip.

#include "app/VelmoApplication.h"
#include "connect/TfrmConnect.h"
#include "directory/branches/TMyBranch.h"
#include "directory/branches/TfrmBranches.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Desktop.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QDrag>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

TfrmBranches *tree()
{
    return frmStart->myBranches.get();
}

TMyBranch *node(int rec_no)
{
    return tree() ? tree()->Node(rec_no) : nullptr;
}

TMyItem *entry(int rec_no)
{
    return frmStart->ScrollBar->Entry(QStringLiteral("item") + QString::number(rec_no));
}

// Where an entry of `list` is drawn, on the screen: `dx` px right of its left
// edge, 10 px below its top.
QPoint onScreen(TMyList *list, TMyItem *e, int dx = 40)
{
    const QRect r = list->EntryRect(e);
    return list->viewport()->mapToGlobal(QPoint(r.left() + dx, r.top() + 10));
}

// A drag in progress: the drag object lives somewhere below the main window.
bool dragging()
{
    return frmStart->findChild<QDrag *>() != nullptr;
}

// Steps run in turn from a timer, each until it says it is done. They go on
// while the platform's drag loop runs, when the test's own code is held inside
// that loop. A drag loop that never returns holds the test for good: unless
// the test's code is back and has freed them within `limitMs`, the steps end
// the program with a message rather than let it wait for the test's time-out.
class Steps : public QObject {
public:
    using Step = std::function<bool()>;

    explicit Steps(int limitMs) : m_limit(limitMs)
    {
        m_timer.setInterval(30);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    Steps &then(Step step)
    {
        m_steps.append(std::move(step));
        return *this;
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    bool finished() const { return m_next >= m_steps.size(); }

private:
    void tick()
    {
        if (m_clock.elapsed() > m_limit)
            qFatal("the drag loop did not return %d ms after the drag began", m_limit);
        if (m_running || finished())
            return;
        m_running = true;
        if (m_steps.at(m_next)())
            ++m_next;
        m_running = false;
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_running = false;
    int m_limit;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The pointer's way from `from` to `to` in a few moves, as a hand moves it.
QList<QPoint> way(QPoint from, QPoint to, int moves = 6)
{
    QList<QPoint> points;
    for (int i = 1; i <= moves; ++i)
        points << from + (to - from) * i / moves;
    return points;
}

} // namespace

class tst_DragLoop : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    // The main window logged in as `uid` of the demo directory (1 is the
    // administrator), placed on the screen, with its list loaded.
    bool start(int uid)
    {
        const db::ConnectionSettings s = m_db->client();
        frmStart->Settings.setValue(QStringLiteral("server.ip"), s.server);
        frmStart->Settings.setValue(QStringLiteral("server.port"), QString::number(s.port));
        frmStart->Settings.setValue(QStringLiteral("server.db"), s.database);
        frmStart->Settings.setValue(QStringLiteral("server.username"), s.username);
        frmStart->Settings.setValue(QStringLiteral("server.password"), s.password);
        frmStart->auth_id = uid;
        frmStart->auth_pid = TfrmConnect::GetPID(uid, QStringLiteral("demo"));
        frmStart->show();
        if (!QTest::qWaitForWindowExposed(frmStart))
            return false;
        frmStart->TimerCheckMess->stop();
        frmStart->move(100, 60);
        frmStart->resize(760, 900);
        return QTest::qWaitFor(
            [] {
                return !frmStart->auth_title.isEmpty() && !frmConnect->ListOfKind.empty() &&
                       !frmStart->TimerStart->isActive() && !frmStart->HasRunningTasks() &&
                       frmStart->ScrollBar->EntryCount() > 0;
            },
            20000);
    }

    // Presses Ctrl and the left button at `from` and moves the pointer away,
    // which starts the drag; once it runs, `meanwhile` runs (a reload, say),
    // and when `settled` says that it is over the pointer goes on to the target
    // that `target` gives (taken then, as a reload may have moved it) and lets
    // go there. Returns once the drag loop has returned, the drop answered.
    bool dragWhile(QPoint from, std::function<void()> meanwhile, std::function<bool()> settled,
                   std::function<QPoint()> target)
    {
        Desktop::moveTo(from);
        Desktop::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        Desktop::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        auto *steps = new Steps(40000);
        auto moves = std::make_shared<QList<QPoint>>();
        steps->then([] { return dragging(); })
            .then([meanwhile] {
                meanwhile();
                return true;
            })
            .then(settled)
            .then([moves, target, from] {
                *moves = way(from + QPoint(0, 30), target());
                return true;
            })
            .then([moves] {
                // One move a step: the drag answers each before the next.
                Desktop::moveTo(moves->takeFirst(), 0);
                return moves->isEmpty();
            })
            .then([] {
                Desktop::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}, 0);
                Desktop::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}, 0);
                return true;
            });
        steps->start();
        // The press: then past 15 px with Ctrl held, and the drag loop begins.
        for (int dy : {10, 20, 30})
            Desktop::moveTo(from + QPoint(0, dy));
        const bool done = QTest::qWaitFor([steps] { return steps->finished(); }, 40000) &&
                          QTest::qWaitFor([] { return !dragging(); }, 5000);
        delete steps;
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!Desktop::available())
            QSKIP("needs an X11 display with a window manager, and xdotool");
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup()
    {
        Desktop::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        frmStart->close();
        TestWindows::destroy();
        m_windows.reset();
    }

    // Группа тестирования (15, in Сектор разработки) is dragged onto Служба
    // поддержки (17, in Сектор инфраструктуры); "Обновить" reloads the tree
    // while the drag runs. The drag goes on, the drop asks about the branches
    // as they now stand, and the move is made.
    void branchTreeDragSurvivesAReload()
    {
        QVERIFY(start(1));
        frmStart->RunAction(frmStart->actShowBranches);
        QTRY_VERIFY_WITH_TIMEOUT(node(15) && node(17), 10000);
        QTRY_COMPARE(frmStart->LeftBarMargin(), 0.0);
        QVERIFY(TestWindows::waitForTasks());
        // A click selects the node; only the selected node is dragged.
        Desktop::moveTo(onScreen(tree()->ScrollBar, node(15)));
        Desktop::xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE(tree()->selected, node(15));
        QVERIFY(TestWindows::waitForTasks());

        const QPointer<TMyBranch> before = node(15);
        QVERIFY(dragWhile(
            onScreen(tree()->ScrollBar, node(15)), [] { tree()->actBranchUpdate->trigger(); },
            [before] { return !before && node(15) && node(17) && !tree()->TimerStart->isActive(); },
            [] { return onScreen(tree()->ScrollBar, node(17), 60); }));

        QTRY_VERIFY(tree()->ConfirmDialog);
        QCOMPARE(tree()->ConfirmDialog->text(),
                 QStringLiteral("Переместить \"Группа тестирования\" в \"Служба поддержки\"?"));
        QTest::mouseClick(tree()->ConfirmDialog->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_db->scalar(QStringLiteral("SELECT parent FROM branches WHERE rec_no = 15")),
            QStringLiteral("17"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(node(15) && node(15)->Container() == node(17), 10000);
    }

    // Николаев (16) is dragged onto the room Серверная (60) of the main list;
    // "Обновить" rebuilds every entry while the drag runs.
    void mainListDragSurvivesAReload()
    {
        QVERIFY(start(1));
        QTRY_VERIFY_WITH_TIMEOUT(entry(16) && entry(60), 10000);
        const QPointer<TMyItem> before = entry(16);
        QVERIFY(dragWhile(
            onScreen(frmStart->ScrollBar, entry(16), 120),
            [] { frmStart->actListUpdate->trigger(); },
            [before] {
                return !before && entry(16) && entry(60) && entry(60)->Shown() &&
                       !frmStart->TimerStart->isActive() && !frmStart->HasRunningTasks();
            },
            [] { return onScreen(frmStart->ScrollBar, entry(60), 120); }));

        QTRY_VERIFY(frmStart->MoveDialog);
        QCOMPARE(frmStart->MoveDialog->text(),
                 QStringLiteral("Переместить \"Николаев Игорь Александрович\" в \"Серверная\"?"));
        QTest::mouseClick(frmStart->MoveDialog->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_db->scalar(QStringLiteral("SELECT CONCAT(parent, '/', branch) FROM items "
                                        "WHERE rec_no = 16")),
            QStringLiteral("60/16"), 10000);
    }

    // An ordinary user (Соколов, 2, of Дирекция) drags Морозова (4) onto
    // Волков (5) while somebody else removes Морозова from the directory: the
    // server refuses the move, the user reads why, and the list shows what the
    // server holds.
    void ordinaryUserIsToldOfARefusedMove()
    {
        QVERIFY(start(2));
        QVERIFY(!frmStart->auth_isadmin);
        QTRY_VERIFY_WITH_TIMEOUT(entry(4) && entry(5), 10000);
        QVERIFY(dragWhile(
            onScreen(frmStart->ScrollBar, entry(4), 120),
            [this] { QVERIFY(m_db->exec(QStringLiteral("DELETE FROM items WHERE rec_no = 4"))); },
            [] { return true; }, [] { return onScreen(frmStart->ScrollBar, entry(5), 120); }));
        QTRY_VERIFY(frmStart->MoveDialog);
        QCOMPARE(frmStart->MoveDialog->text(),
                 QStringLiteral("Переместить \"Морозова Екатерина Игоревна\" в \"Волков Дмитрий "
                                "Петрович\"?"));
        QString message;
        TestWindows::answerNextMessage(&message);
        QTest::mouseClick(frmStart->MoveDialog->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(message, QStringLiteral("Ошибка. Не найдена запись №4"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!entry(4) || !entry(4)->Shown(), 10000);
        QVERIFY(entry(5)->Shown());
    }
};

int main(int argc, char **argv)
{
    VelmoApplication app(argc, argv);
    tst_DragLoop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dragloop.moc"
