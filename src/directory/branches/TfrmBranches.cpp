// Branch tree: creation, loading and building the nodes, painting, selection and clicks.
#include "directory/branches/TfrmBranches.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/list/EntryPainting.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/MenuLink.h"
#include "ui_TfrmBranches.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

// Where the pointer is taken to be while no press on a node is pending.
const QPointF kFarPoint(-100000, -100000);

} // namespace

TfrmBranches::TfrmBranches(QWidget *parent) : QWidget(parent), ui(new Ui::frmBranches)
{
    ui->setupUi(this);
    Main = ui->Main;
    TreeMessage = ui->TreeMessage;
    ScrollBar = ui->ScrollBar;
    actBranchAdd = ui->actBranchAdd;
    actBranchRename = ui->actBranchRename;
    actBranchDelete = ui->actBranchDelete;
    actBranchUpdate = ui->actBranchUpdate;
    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(200);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, &TfrmBranches::TimerStartTimer);
    connect(actBranchAdd, &QAction::triggered, this, &TfrmBranches::actBranchAddExecute);
    connect(actBranchRename, &QAction::triggered, this, &TfrmBranches::actBranchRenameExecute);
    connect(actBranchDelete, &QAction::triggered, this, &TfrmBranches::actBranchDeleteExecute);
    connect(actBranchUpdate, &QAction::triggered, this, &TfrmBranches::actBranchUpdateExecute);
    createMenus();
    bindList();
    FormCreate();
    // As in the main window: the actions' state is brought up to date whenever
    // the event loop has handled what was pending.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TfrmBranches::UpdateActions);
}

TfrmBranches::~TfrmBranches()
{
    // The main window hosts `Main` in its panel; it is freed with this window.
    if (Main && Main->parent() != this)
        Main->setParent(this);
}

void TfrmBranches::createMenus()
{
    auto run = [this](QAction *action) { return [this, action] { RunAction(action); }; };
    pmBranches = new QMenu(this);
    pmBranches->setObjectName(QStringLiteral("pmBranches"));
    MenuItemAdd = AddMenuLink(pmBranches, "MenuItemAdd", actBranchAdd, run(actBranchAdd));
    pmBranches->addSeparator();
    MenuItemUpdate =
        AddMenuLink(pmBranches, "MenuItemUpdate", actBranchUpdate, run(actBranchUpdate));

    pmBranchesItem = new QMenu(this);
    pmBranchesItem->setObjectName(QStringLiteral("pmBranchesItem"));
    miBranchAddInside =
        AddMenuLink(pmBranchesItem, "miBranchAddInside", actBranchAdd, run(actBranchAdd));
    miBranchRename =
        AddMenuLink(pmBranchesItem, "miBranchRename", actBranchRename, run(actBranchRename));
    miBranchDelete =
        AddMenuLink(pmBranchesItem, "miBranchDelete", actBranchDelete, run(actBranchDelete));
    pmBranchesItem->addSeparator();
    miBranchUpdate =
        AddMenuLink(pmBranchesItem, "miBranchUpdate", actBranchUpdate, run(actBranchUpdate));

    // A menu shows the state of the moment it opens.
    connect(pmBranches, &QMenu::aboutToShow, this, &TfrmBranches::UpdateActions);
    connect(pmBranchesItem, &QMenu::aboutToShow, this, &TfrmBranches::UpdateActions);
}

void TfrmBranches::bindList()
{
    // Nodes sit 6 px in from their container's sides; the tree keeps 8 px above
    // and below and 2 px on the right.
    ScrollBar->Padding = QMargins(0, 8, 2, 8);
    ScrollBar->EntryMargins = QMargins(6, 1, 6, 1);
    const auto node = [](TMyItem *entry) { return qobject_cast<TMyBranch *>(entry); };
    connect(ScrollBar, &TMyList::EntryMousePress, this, [=, this](TMyItem *e, QMouseEvent *ev) {
        if (TMyBranch *n = node(e))
            BranchNodeMouseDown(n, ev);
        else
            ScrollBarMouseDown(ev);
    });
    connect(ScrollBar, &TMyList::EntryMouseMove, this, [=, this](TMyItem *e, QMouseEvent *ev) {
        if (TMyBranch *n = node(e))
            BranchNodeMouseMove(n, ev);
    });
    connect(ScrollBar, &TMyList::EntryMouseRelease, this, [=, this](TMyItem *e, QMouseEvent *ev) {
        if (TMyBranch *n = node(e))
            BranchNodeMouseUp(n, ev);
    });
    // A node opens its menu on the press itself; the background has its own.
    connect(ScrollBar, &TMyList::EntryContextMenu, this, [this](TMyItem *e, const QPoint &at) {
        if (!e)
            pmBranches->popup(at);
    });
    // The background takes no drop: nothing is moved there.
    connect(ScrollBar, &TMyList::EntryDragMove, this, [=, this](TMyItem *e, QDragMoveEvent *ev) {
        if (TMyBranch *n = node(e))
            BranchNodeDragOver(n, ev);
        else
            ev->ignore();
    });
    connect(ScrollBar, &TMyList::EntryDrop, this, [=, this](TMyItem *e, QDropEvent *ev) {
        if (TMyBranch *n = node(e))
            BranchNodeDragDrop(n, ev);
        else
            ev->ignore();
    });
}

void TfrmBranches::FormCreate()
{
    Main->setVisible(false);
    selected = nullptr;
}

// ------------------------------------------------------------------ loading

void TfrmBranches::Refresh()
{
    TimerStart->stop();
    TimerStart->start();
}

void TfrmBranches::TimerStartTimer()
{
    TimerStart->stop();
    ShowTreeBranches();
}

void TfrmBranches::ShowTreeBranches()
{
    // The branch the rows are chosen for, as text; taken now, on this thread.
    const QString authBranch = QString::number(frmStart->auth_branch);
    const int load = ++m_load;
    ServerCall::start(
        this,
        [authBranch](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL branches_select(:auth_branch);"));
            query.bindString(QStringLiteral("auth_branch"), authBranch);
            query.open();
            return ReadBranchRows(query);
        },
        [load](TfrmBranches &w, CallOutcome<BranchRows> outcome) {
            // Loads may answer out of order: an older answer is older news.
            if (load < w.m_shownLoad)
                return;
            w.m_shownLoad = load;
            // An empty tree would read as "no branches": it keeps what the
            // server held the last time it answered.
            if (!outcome.ok()) {
                w.TreeMessage->setText(QStringLiteral("Ошибка. ") + outcome.error);
                w.TreeMessage->show();
                return;
            }
            w.TreeMessage->hide();
            w.selected = nullptr;
            w.ScrollBar->BeginUpdate();
            w.ScrollBar->Clear();
            w.BuildTree(*outcome.value, nullptr);
            w.ScrollBar->EndUpdate();
            w.UpdateActions();
        });
}

void TfrmBranches::BuildTree(const BranchRows &rows, TMyBranch *container)
{
    const qint64 parent = container ? container->Tag : 0;
    QList<TMyBranch *> created;
    for (const BranchRow &row : rows) {
        if (row.parent != parent)
            continue;
        // A branch met again below itself (the same number twice in the result)
        // would nest without end.
        bool inside = false;
        for (TMyItem *up = container; up && !inside; up = up->Container())
            inside = up->Tag == row.rec_no;
        if (inside)
            continue;
        TMyBranch *node = CreateBranchNode(row.rec_no, row.orderby, row.path, row.title, row.info1,
                                           row.info2, container);
        node->allow_read = row.allow_read;
        node->allow_edit = row.allow_edit;
        created.append(node);
    }
    for (TMyBranch *node : std::as_const(created))
        BuildTree(rows, node);
}

TMyBranch *TfrmBranches::CreateBranchNode(int rec_no, int orderby, const QString &path,
                                          const QString &title, const QString &info1,
                                          const QString &info2, TMyBranch *container)
{
    auto *node = new TMyBranch;
    node->setObjectName(QStringLiteral("branch") + QString::number(rec_no));
    node->Tag = rec_no;
    node->branch = rec_no;
    node->TagFloat = orderby;
    node->SetHeight(38);
    node->PaddingTop = 37;
    node->HitTest = true;
    node->OnPainting = [this](QObject *s, QPainter &c, const QRectF &r) {
        PaintBranchNode(s, c, r);
    };
    node->title = title;
    node->info1 = info1;
    node->info2 = info2;
    node->kind = 0;
    node->path = BranchRules::ChildPath(container ? container->path : QString(), rec_no);
    if (node->path != path)
        SavePath(rec_no, node->path);
    ScrollBar->AddEntry(node, container);
    if (rec_no == frmStart->branch_id)
        selected = node;
    UpdateParentSize(node);
    return node;
}

void TfrmBranches::SavePath(int rec_no, const QString &path)
{
    // A failure leaves the stored path differing: the next reload sends it again.
    ServerCall::start([=](TaskQuery &task) {
        task.query.setSQL(
            QStringLiteral("UPDATE `branches` SET `path`=:path WHERE `rec_no`=:rec_no;"));
        task.query.bindString(QStringLiteral("path"), path);
        task.query.bindInteger(QStringLiteral("rec_no"), rec_no);
        task.query.execute();
    });
}

void TfrmBranches::UpdateParentSize(TMyBranch *node)
{
    if (node)
        node->FitContainerHeights();
}

TMyBranch *TfrmBranches::Node(qint64 rec_no) const
{
    return qobject_cast<TMyBranch *>(
        ScrollBar->Entry(QStringLiteral("branch") + QString::number(rec_no)));
}

// ------------------------------------------------------------------ painting

void TfrmBranches::PaintBranchNode(QObject *Sender, QPainter &Canvas, const QRectF &ARect)
{
    auto *node = qobject_cast<TMyBranch *>(Sender);
    if (!node)
        return;
    const QColor back = selected && selected->Tag == node->Tag ? EntryPainting::SelectedBack
                                                               : EntryPainting::ItemBack;
    Canvas.save();
    // The whole box, sub-branches' area included: its colour frames them.
    Canvas.fillRect(ARect, back);
    // The two information texts keep the list's 5 px apart: touching, they
    // would read as one.
    const QRectF texts = ARect.adjusted(7, 0, -7, 0);
    EntryPainting::PaintTexts(Canvas, font(), texts, texts.right(), 5, node->title, node->info1,
                              node->info2);
    Canvas.restore();
}

// ------------------------------------------------------------------ selection and clicks

void TfrmBranches::select(TMyBranch *node)
{
    selectedprev = selected;
    selected = node;
    if (selectedprev)
        selectedprev->Repaint();
    if (node)
        node->Repaint();
    UpdateActions();
}

void TfrmBranches::Unselect()
{
    if (!selected)
        return;
    select(nullptr);
}

void TfrmBranches::BranchNodeMouseDown(TMyBranch *Sender, QMouseEvent *event)
{
    // With Ctrl held the pointer drags the node, not the tree.
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->button() == Qt::LeftButton && !ctrl)
        ScrollBar->FeedScroller(QScroller::InputPress, event->position());
    myDownPoint = event->globalPosition();
    myDownTime = QDateTime::currentDateTime();
    if (event->button() == Qt::RightButton) {
        ScrollBar->StopScroller();
        // The menu acts on the node it was opened on.
        if (selected != Sender)
            select(Sender);
        UpdateActions();
        pmBranchesItem->popup(myDownPoint.toPoint());
    }
}

void TfrmBranches::BranchNodeMouseMove(TMyBranch *Sender, QMouseEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (!ctrl)
        ScrollBar->FeedScroller(QScroller::InputMove, event->position());
    if (!event->buttons().testFlag(Qt::LeftButton) || !ctrl || Sender != selected)
        return;
    const QPointF d = event->globalPosition() - myDownPoint;
    if (std::hypot(d.x(), d.y()) <= 15)
        return;
    QDrag *drag = ScrollBar->BuildDrag(Sender, myDownPoint);
    // `Sender` may be gone once the drag is under way: a reload rebuilds the tree.
    if (ExecDrag)
        ExecDrag(drag);
    else
        TMyList::ExecDrag(drag);
}

void TfrmBranches::BranchNodeMouseUp(TMyBranch *Sender, QMouseEvent *event)
{
    ScrollBar->FeedScroller(QScroller::InputRelease, event->position());
    const QPointF d = event->globalPosition() - myDownPoint;
    myDownPoint = kFarPoint;
    // A release far from the press ended a drag or a scroll: no click.
    if (std::hypot(d.x(), d.y()) >= 15)
        return;
    select(Sender);
    if (frmStart->branch_id != Sender->Tag) {
        frmStart->SetBranch(int(Sender->Tag));
    } else if (myDownTime.isValid() && myDownTime.msecsTo(QDateTime::currentDateTime()) <= 99) {
        frmStart->HideBranches();
    }
}

void TfrmBranches::ScrollBarMouseDown(QMouseEvent *event)
{
    Q_UNUSED(event);
    Unselect();
}
