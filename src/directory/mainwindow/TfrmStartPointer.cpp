// Pointer handling of the list: selection, quick clicks, drags and item moves.

#include "directory/mainwindow/TfrmStart.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/list/ListRules.h"
#include "directory/list/TMyList.h"
#include "platform/ShowMessage.h"
#include "platform/db/Query.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScroller>

#include <algorithm>
#include <cmath>

namespace {

// Where the pointer is taken to be while no button holds it.
const QPointF kFarPoint(-100000, -100000);

} // namespace

void TfrmStart::ItemMouseDown(TMyItem *Sender, QMouseEvent *event)
{
    HideMenu();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->button() == Qt::LeftButton && !ctrl)
        ScrollBar->FeedScroller(QScroller::InputPress, event->position());
    myDownPoint = event->globalPosition();
    myDownTime = QDateTime::currentDateTime();
    if (event->button() == Qt::RightButton) {
        ScrollBar->StopScroller();
        // The menu acts on the entry it was opened on.
        if (selected != Sender) {
            selectedprev = selected;
            selected = Sender;
            if (selectedprev)
                selectedprev->Repaint();
            Sender->Repaint();
        }
        UpdateActions();
        pmListItem->popup(myDownPoint.toPoint());
    }
}

void TfrmStart::ItemMouseMove(TMyItem *Sender, QMouseEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (!ctrl)
        ScrollBar->FeedScroller(QScroller::InputMove, event->position());
    if (event->buttons().testFlag(Qt::LeftButton)) {
        const QPointF d = event->globalPosition() - myDownPoint;
        if (Sender->kind >= 0 && ctrl && std::hypot(d.x(), d.y()) > 15) {
            QDrag *drag = BuildItemDrag(Sender);
            // `Sender` may be gone once the drag is under way: a full refresh
            // rebuilds the entries.
            if (ExecDrag)
                ExecDrag(drag);
            else
                TMyList::ExecDrag(drag);
        }
    } else {
        myDownPoint = kFarPoint;
    }
}

void TfrmStart::ItemMouseUp(TMyItem *Sender, QMouseEvent *event)
{
    ScrollBar->FeedScroller(QScroller::InputRelease, event->position());
    myDownPoint = kFarPoint;
    selectedprev = selected;
    selected = Sender;
    if (selectedprev)
        selectedprev->Repaint();
    Sender->Repaint();
    UpdateActions();
    // The right button's press opened the entry menu; its release is no click.
    if (event->button() == Qt::RightButton || !myDownTime.isValid())
        return;
    if (myDownTime.msecsTo(QDateTime::currentDateTime()) > 99)
        return;
    const QPointF p = ScrollBar->MapToEntry(Sender, event->position());
    const double width = Sender->BoundsRect().width();
    if (std::abs(width - 7 - p.x()) < 14 && std::abs(7 - p.y()) < 14) {
        frmConnect->ExecEMail(Sender->email);
    } else if (Sender->ischat >= 1) {
        RunAction(actChat);
    }
}

void TfrmStart::ScrollBarMouseDown(QMouseEvent *event)
{
    Q_UNUSED(event);
    Unselect();
    HideMenu();
    UpdateActions();
}

QDrag *TfrmStart::BuildItemDrag(TMyItem *entry)
{
    return ScrollBar->BuildDrag(entry, myDownPoint);
}

TMyItem *TfrmStart::DragSource(const QMimeData *data) const
{
    // Only an entry of this list, as it stands now.
    return TMyItemMimeData::Source(data, ScrollBar);
}

bool TfrmStart::itemDropAllowed(TMyItem *target, TMyItem *source) const
{
    if (!source || source->kind <= 0 || !target)
        return false;
    for (TMyItem *e = target; e; e = e->Container()) {
        if (e == source)
            return false;
    }
    return true;
}

bool TfrmStart::backgroundDropAllowed(TMyItem *source) const
{
    return auth_isadmin && source && source->kind > 0;
}

void TfrmStart::ItemDragOver(TMyItem *Sender, QDragMoveEvent *event)
{
    TMyList::AnswerMove(event, itemDropAllowed(Sender, DragSource(event->mimeData())));
}

void TfrmStart::ScrollBarDragOver(QDragMoveEvent *event)
{
    TMyList::AnswerMove(event, backgroundDropAllowed(DragSource(event->mimeData())));
}

void TfrmStart::ItemDragDrop(TMyItem *Sender, QDropEvent *event)
{
    TMyItem *source = DragSource(event->mimeData());
    // A drop is taken only where the drag over it would have been.
    if (!TMyList::AnswerMove(event, itemDropAllowed(Sender, source)))
        return;
    item_source_id = int(source->Tag);
    item_destination_id = Sender ? int(Sender->Tag) : -1;
    if (item_source_id >= 0 && item_destination_id >= 0)
        askMove(ListRules::MoveQuestion(source->title, Sender->title));
}

void TfrmStart::ScrollBarDragDrop(QDropEvent *event)
{
    TMyItem *source = DragSource(event->mimeData());
    if (!TMyList::AnswerMove(event, backgroundDropAllowed(source)))
        return;
    item_source_id = int(source->Tag);
    item_destination_id = 0;
    if (item_source_id >= 0)
        askMove(QStringLiteral("Переместить \"") + source->title + QStringLiteral("\" наверх?"));
}

void TfrmStart::askMove(const QString &text)
{
    // The question does not block: the drop returns to the platform's drag at
    // once, and the answer arrives in MoveDialogClose.
    MoveDialog = AskConfirmation(text, this, QStringLiteral("MoveDialog"), this,
                                 [this](int result) { MoveDialogClose(result); });
}

void TfrmStart::MoveDialogClose(int result)
{
    if (result == QMessageBox::Ok)
        list_moveitem(item_source_id, item_destination_id);
}

void TfrmStart::list_moveitem(int src, int dst)
{
    ServerCall::start(
        this,
        [=](TaskQuery &task) {
            task.query.setSQL(QStringLiteral("CALL list_moveitem(:src,:dst);"));
            task.query.bindInteger(QStringLiteral("src"), src);
            task.query.bindInteger(QStringLiteral("dst"), dst);
            task.query.execute();
        },
        [=](TfrmStart &w, CallOutcome<std::monostate> outcome) {
            w.AddLog(QStringLiteral("Перемещение записей (src=") + QString::number(src) +
                     QStringLiteral(" set parent=") + QString::number(dst) + QStringLiteral(")"));
            // The reload shows the entry where the server left it.
            w.Refresh(true);
            if (!outcome.ok())
                OpenMessage(QStringLiteral("Ошибка. ") + outcome.error, &w);
        });
}
