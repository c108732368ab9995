// The directory list: search box, loads, the builder and entry lookup.

#include "directory/mainwindow/TfrmStart.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/list/ListRules.h"
#include "directory/list/TMyList.h"
#include "platform/db/ErrorText.h"
#include "platform/db/Query.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// The entries that the rows' container numbers `named` lead the builder
// through: each entry that rows name, and every entry it stands in up to the
// top of the list, listed under the entry it stands in (null: the list) and in
// their order there. The descent visits these and skips the rest.
QHash<TMyItem *, QVector<TMyItem *>> containersOnTheWay(const TMyList &list,
                                                        const QVector<int> &named)
{
    // A walk up ends where an earlier one passed.
    QHash<TMyItem *, QVector<TMyItem *>> below;
    QSet<TMyItem *> onTheWay;
    QVector<TMyItem *> path;
    for (const int number : named) {
        // Rows at the top of the list name 0: no entry leads there.
        if (number == 0)
            continue;
        TMyItem *e = list.Entry(QStringLiteral("item") + QString::number(number));
        path.clear();
        for (TMyItem *p = e; p && !onTheWay.contains(p); p = p->Container())
            path.append(p);
        for (TMyItem *step : std::as_const(path)) {
            onTheWay.insert(step);
            below[step->Container()].append(step);
        }
    }
    for (QVector<TMyItem *> &entries : below)
        std::sort(entries.begin(), entries.end(),
                  [](const TMyItem *a, const TMyItem *b) { return a->AddedAt() < b->AddedAt(); });
    return below;
}

} // namespace

void TfrmStart::editSearchClick()
{
    HideMenu();
}

void TfrmStart::editSearchChangeTracking()
{
    TimerStart->stop();
    TimerStart->start();
}

void TfrmStart::btnClearEditClick()
{
    editSearch->clear();
    Refresh(true);
}

void TfrmStart::Refresh(bool fast)
{
    if (!fast) {
        ScrollBar->Clear();
        selected = nullptr;
        // Loads already on their way read the server before this refresh: an
        // answer of theirs would rebuild the entries this one then takes over.
        StartListLoad();
    }
    TimerStart->stop();
    TimerStart->start();
}

void TfrmStart::SetItemId(int id)
{
    if (id == -1)
        selected = nullptr;
    item_id = id;
    Settings.setValue(QStringLiteral("item.id"), QString::number(id));
    TimerStart->stop();
    TimerStart->start();
}

void TfrmStart::Unselect()
{
    if (!selected)
        return;
    selectedprev = selected;
    TMyItem *was = selected;
    selected = nullptr;
    was->Repaint();
}

void TfrmStart::TimerStartTimer()
{
    TimerStart->stop();
    // A load started now would only hold up a closing window.
    if (IsClosing())
        return;
    if (frmConnect && frmConnect->CanConnect())
        UpdateSearch();
}

void TfrmStart::UpdateSearch()
{
    search_string = ListRules::FilterSearchText(editSearch->text());
    RunUpdateList();
}

int TfrmStart::StartListLoad()
{
    return ++m_listLoad;
}

void TfrmStart::RunUpdateList()
{
    if (!frmConnect || !frmConnect->CanConnect())
        return;
    // Everything the task sends is taken now, on this thread.
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int branch = branch_id;
    const ListRules::ListStatement statement = ListRules::ChooseListStatement(search_string);
    const QString kinds = frmConnect->KindComma;
    LoadListInBackground([=](TaskQuery &task) {
        db::Query &query = task.query;
        query.setSQL(statement.sql);
        task.bindLogin(uid, pid);
        query.bindInteger(QStringLiteral("branch"), branch);
        if (statement.withSearch)
            query.bindString(QStringLiteral("search"), statement.search);
        query.bindString(QStringLiteral("kinds"), kinds);
    });
}

void TfrmStart::LoadListInBackground(std::function<void(TaskQuery &)> prepare)
{
    const int load = StartListLoad();
    m_listPrepare = prepare;
    ServerCall::start(
        this,
        [prepare](TaskQuery &task) {
            prepare(task);
            db::Query &query = task.query;
            query.open();
            query.last();
            query.first();
            return ReadListRows(query);
        },
        [load](TfrmStart &w, CallOutcome<ListRows> outcome) {
            if (outcome.ok())
                w.ApplyListLoad(*outcome.value, load);
            else
                w.ShowListFailure(outcome.error, load, db::ErrorText::serverAway(outcome.code));
        });
}

void TfrmStart::RetryFailedListLoad()
{
    // A load already asked for would make the same one.
    if (m_failedListLoad == 0 || !IsCurrentListLoad(m_failedListLoad) || TimerStart->isActive() ||
        IsClosing())
        return;
    m_failedListLoad = 0;
    LoadListInBackground(m_listPrepare);
}

void TfrmStart::ApplyListLoad(const ListRows &rows, int load)
{
    if (!IsCurrentListLoad(load))
        return;
    ListMessage->hide();
    ScrollBar->BeginUpdate();
    try {
        HideEntries();
        FillList(rows);
    } catch (...) {
        ScrollBar->EndUpdate();
        UpdateActions();
        throw;
    }
    ScrollBar->EndUpdate();
    UpdateActions();
}

void TfrmStart::ShowListFailure(const QString &message, int load, bool retry)
{
    if (!IsCurrentListLoad(load))
        return;
    // The line goes once the server answers again and the load is made anew.
    m_failedListLoad = retry ? load : 0;
    // An empty list would read as "nothing found"; what was shown is what the
    // server held the last time it answered.
    ListMessage->setText(QStringLiteral("Ошибка. ") + message);
    ListMessage->show();
}

void TfrmStart::HideEntries()
{
    ScrollBar->HideEntries();
}

bool TfrmStart::FindEntry(const QString &name)
{
    TMyItem *e = ScrollBar->Entry(name);
    if (!e)
        return false;
    e->SetVisible(true);
    return true;
}

void TfrmStart::FillList(const ListRows &rows)
{
    // A load that brings as many rows as there are entries reuses them: the
    // cache grows for a list filled afresh.
    ScrollBar->ReserveEntries(rows.size());
    // Rows are grouped by the number of their container once, so each container
    // visits its own rows only, and only containers that rows name are visited:
    // a search over ten thousand entries looks at its hits, not at every entry.
    QHash<int, QVector<int>> byParent;
    QVector<int> named; // container numbers in the order rows first name them
    for (int i = 0; i < rows.size(); ++i) {
        QVector<int> &group = byParent[rows.at(i).parent];
        if (group.isEmpty())
            named.append(rows.at(i).parent);
        group.append(i);
    }
    const QHash<TMyItem *, QVector<TMyItem *>> existing = containersOnTheWay(*ScrollBar, named);

    // Depth first, each container's entries in their order, as a user reads
    // the list: headers that the descent makes then stand in the order of the
    // rows that made them. Entries made in a container follow the ones it held.
    QVector<TMyItem *> stack{nullptr};
    while (!stack.isEmpty()) {
        TMyItem *next = stack.takeLast();
        const int number = next ? int(next->Tag) : 0;
        QVector<TMyItem *> below = existing.value(next);
        bool haveBranch = false;
        int currentBranch = 0;
        for (const int i : byParent.take(number)) {
            const ListRow &row = rows.at(i);
            // Record numbers name the entries; a negative one would read as a
            // header, so such rows are left out.
            if (row.rec_no < 0)
                continue;
            if (!haveBranch || row.branch != currentBranch) {
                if (!FindEntry(QStringLiteral("header") + QString::number(row.branch)))
                    AddBranchHeader(row.branch, branches_list.value(QString::number(row.branch)));
                currentBranch = row.branch;
                haveBranch = true;
            }
            const QString name = QStringLiteral("item") + QString::number(row.rec_no);
            if (FindEntry(name))
                continue;
            TMyItem *e = addListItem(row.rec_no, next, name);
            e->kind = row.kind;
            const bool hasPicture = LoadItemBitmap(e);
            e->path = row.path;
            e->title = row.title;
            e->info1 = row.info1;
            e->info2 = row.info2;
            e->email = row.email;
            e->orderby = row.orderby;
            e->branch = row.branch;
            e->fqn = row.fqn;
            e->ip = row.ip;
            e->isadmin = row.isadmin;
            e->ischat = row.ischat;
            e->isvideo = row.isvideo;
            e->updated = row.updated;
            if (hasPicture && row.image.size() >= kMinPictureBytes)
                e->SetPicture(row.image);
            if (byParent.contains(row.rec_no))
                below.append(e);
        }
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            stack.append(*it);
    }
}

TMyItem *TfrmStart::AddBranchHeader(int branch, const QString &title)
{
    auto *h = new TMyItem;
    h->setObjectName(QStringLiteral("header") + QString::number(branch));
    h->Tag = -1;
    h->TagString = title;
    h->title = title;
    h->kind = -1;
    h->SetHeight(18);
    h->PaddingTop = 12;
    h->HitTest = false;
    h->Outline = false;
    h->OnPainting = [this](QObject *s, QPainter &c, const QRectF &r) { HeaderPainting(s, c, r); };
    ScrollBar->AddEntry(h, nullptr);
    return h;
}

TMyItem *TfrmStart::AddListItem(int rec_no, TMyItem *container)
{
    return addListItem(rec_no, container, QStringLiteral("item") + QString::number(rec_no));
}

TMyItem *TfrmStart::addListItem(int rec_no, TMyItem *container, const QString &name)
{
    auto *e = new TMyItem;
    e->setObjectName(name);
    e->Tag = rec_no;
    e->kind = -1;
    e->SetHeight(38);
    e->PaddingTop = 37;
    e->HitTest = true;
    e->Outline = true;
    e->OnPainting = [this](QObject *s, QPainter &c, const QRectF &r) { ItemPainting(s, c, r); };
    LoadItemBitmap(e);
    ScrollBar->AddEntry(e, container);
    if (rec_no == item_id)
        selected = e;
    FitParentHeight(e);
    return e;
}

bool TfrmStart::LoadItemBitmap(TMyItem *myItem)
{
    if (!myItem || !frmConnect)
        return false;
    TMyKind *kind = nullptr;
    if (!frmConnect->KindByID(myItem->kind, kind) || !kind)
        return false;
    myItem->icon = kind->bitmap; // shared until either side changes it
    return true;
}

void TfrmStart::FitParentHeight(TMyItem *item)
{
    if (item)
        item->FitContainerHeights();
}
