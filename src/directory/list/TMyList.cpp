#include "directory/list/TMyList.h"

#include "platform/WidgetKit.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

const QString TMyItemMimeData::Format = QStringLiteral("application/x-velmo-item");

TMyList::TMyList(QWidget *parent) : QAbstractScrollArea(parent), m_content(new QObject(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Vertical, with inertia and a bounce at the ends, slowing down at half the
    // usual rate; the scroll bar shows only while there is more to see.
    WidgetKit::SetKineticScrolling(QScroller::scroller(viewport()));
}

TMyList::~TMyList()
{
    // The entries are freed with the list's children, once this part of the
    // list is gone: they must not reach back into it.
    disownEntries();
}

void TMyList::disownEntries()
{
    for (TMyItem *e : std::as_const(m_byName))
        e->m_owner = nullptr;
}

void TMyList::AddEntry(TMyItem *item, TMyItem *container)
{
    item->m_owner = this;
    item->m_container = container;
    item->m_addedAt = ++m_added;
    if (container) {
        item->setParent(container);
        container->m_entries.append(item);
        if (item->m_visible)
            container->m_nestedHeight += item->m_height + 2;
    } else {
        item->setParent(m_content);
        m_top.append(item);
    }
    m_byName.insert(item->objectName(), item);
    EntryChanged(item, true);
}

void TMyList::ReserveEntries(qsizetype count)
{
    // Reserving rebuilds the cache whatever its size: only when it must grow.
    if (count > m_byName.capacity())
        m_byName.reserve(count);
}

void TMyList::HideEntries()
{
    // Each entry's own SetVisible would report to the list ten thousand times
    // what is noted here once. Nothing is shown now, so every entry is as
    // tall as it is with nothing nested in it.
    for (TMyItem *e : std::as_const(m_byName)) {
        e->m_visible = false;
        e->m_nestedHeight = 0;
    }
    for (TMyItem *e : std::as_const(m_byName))
        if (!e->m_entries.isEmpty())
            e->m_height = e->FittedHeight();
    EntryChanged(nullptr, true);
}

void TMyList::Clear()
{
    // The entries leave the list now and are freed when the event loop next
    // turns: freeing ten thousand of them with their pictures takes longer
    // than the rest of a full refresh on this thread, and can be done while
    // the server prepares the next load. Until then they belong to no list.
    disownEntries();
    m_pressedEntry.clear();
    m_byName.clear();
    m_top.clear();
    m_shownTop.clear();
    QObject *retired = m_content;
    m_content = new QObject(this);
    // Should the list go first, the retired entries go with its children.
    QTimer::singleShot(0, this, [retired] { delete retired; });
    EntryChanged(nullptr, true);
}

void TMyList::EntryDestroyed(TMyItem *item)
{
    const auto it = m_byName.constFind(item->objectName());
    if (it != m_byName.cend() && *it == item)
        m_byName.erase(it);
    if (item->parent() == m_content) {
        m_top.removeOne(item);
        m_shownTop.removeOne(item);
    }
    EntryChanged(nullptr, true);
}

void TMyList::EntryChanged(TMyItem *item, bool layout)
{
    if (layout)
        m_layoutDirty = true;
    if (m_updating > 0)
        return;
    if (layout || !item)
        viewport()->update();
    else
        viewport()->update(EntryRect(item));
}

void TMyList::BeginUpdate()
{
    ++m_updating;
}

void TMyList::EndUpdate()
{
    if (m_updating == 0 || --m_updating > 0)
        return;
    Realign();
    viewport()->update();
}

void TMyList::Realign()
{
    if (m_layoutDirty || m_layoutWidth != viewport()->width())
        layoutEntries();
}

int TMyList::ContentHeight()
{
    Realign();
    return int(std::ceil(m_contentHeight));
}

void TMyList::layoutEntries()
{
    m_layoutDirty = false;
    m_layoutWidth = viewport()->width();
    m_shownTop.clear();
    const double x = Padding.left() + EntryMargins.left();
    const double width = m_layoutWidth - Padding.left() - Padding.right() - EntryMargins.left() -
                         EntryMargins.right();
    double y = Padding.top();
    for (TMyItem *e : std::as_const(m_top)) {
        if (!e->m_visible)
            continue;
        y += EntryMargins.top();
        e->m_bounds = QRectF(x, y, width, e->m_height);
        m_shownTop.append(e);
        if (!e->m_entries.isEmpty())
            placeEntries(e->m_entries, x + EntryMargins.left(), y + e->PaddingTop,
                         width - EntryMargins.left() - EntryMargins.right());
        y += e->m_height + EntryMargins.bottom();
    }
    m_contentHeight = y + Padding.bottom();
    updateScrollRange();
}

double TMyList::placeEntries(const QList<TMyItem *> &entries, double x, double y, double width)
{
    // Nested entries stack like the top level; hidden ones take no room. A
    // container's height follows what it shows (its entries keep it), so
    // nothing grows here.
    for (TMyItem *e : entries) {
        if (!e->m_visible)
            continue;
        y += EntryMargins.top();
        e->m_bounds = QRectF(x, y, width, e->m_height);
        if (!e->m_entries.isEmpty())
            placeEntries(e->m_entries, x + EntryMargins.left(), y + e->PaddingTop,
                         width - EntryMargins.left() - EntryMargins.right());
        y += e->m_height + EntryMargins.bottom();
    }
    return y;
}

void TMyList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - page));
}

qsizetype TMyList::firstShownBelow(double y) const
{
    const auto it =
        std::partition_point(m_shownTop.cbegin(), m_shownTop.cend(),
                             [y](const TMyItem *e) { return e->m_bounds.bottom() <= y; });
    return it - m_shownTop.cbegin();
}

QRect TMyList::EntryRect(TMyItem *item)
{
    Realign();
    if (!item || !item->Shown())
        return {};
    const int scroll = verticalScrollBar()->value();
    return item->m_bounds.translated(0, -scroll).toAlignedRect().adjusted(-1, -1, 1, 1);
}

QPointF TMyList::MapToEntry(TMyItem *item, const QPointF &viewportPos)
{
    Realign();
    if (!item)
        return viewportPos;
    return viewportPos + QPointF(0, verticalScrollBar()->value()) - item->m_bounds.topLeft();
}

QPixmap TMyList::Snapshot(TMyItem *item)
{
    Realign();
    if (!item)
        return {};
    const QRectF b = item->m_bounds;
    const qreal ratio = devicePixelRatioF();
    QPixmap picture((b.size() * ratio).toSize().expandedTo(QSize(1, 1)));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.translate(-b.topLeft());
    paintEntry(painter, item, b);
    return picture;
}

TMyItem *TMyItemMimeData::Source(const QMimeData *data, const TMyList *from)
{
    const auto *ours = qobject_cast<const TMyItemMimeData *>(data);
    if (!ours || !from || ours->list != from)
        return nullptr;
    return from->Entry(ours->entryName);
}

TMyItemMimeData *TMyList::DragData(TMyItem *item) const
{
    auto *data = new TMyItemMimeData;
    data->list = this;
    data->entryName = item->objectName();
    data->setData(TMyItemMimeData::Format, QByteArray::number(item->Tag));
    return data;
}

QDrag *TMyList::BuildDrag(TMyItem *item, const QPointF &pressGlobal)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(DragData(item));
    drag->setPixmap(Snapshot(item));
    drag->setHotSpot(MapToEntry(item, viewport()->mapFromGlobal(pressGlobal.toPoint())).toPoint());
    return drag;
}

void TMyList::ExecDrag(QDrag *drag)
{
    const QPointer<QDrag> guard(drag);
    drag->exec(Qt::MoveAction);
    if (guard)
        guard->deleteLater();
}

bool TMyList::AnswerMove(QDropEvent *event, bool allowed)
{
    if (allowed) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    return allowed;
}

QScroller *TMyList::Scroller() const
{
    return QScroller::scroller(viewport());
}

void TMyList::FeedScroller(QScroller::Input input, const QPointF &viewportPos)
{
    Scroller()->handleInput(input, viewportPos);
}

void TMyList::StopScroller()
{
    Scroller()->stop();
}

TMyItem *TMyList::EntryAt(const QPoint &viewportPos)
{
    Realign();
    const QPointF p(viewportPos.x(), viewportPos.y() + verticalScrollBar()->value());
    const qsizetype i = firstShownBelow(p.y());
    if (i >= m_shownTop.size() || !m_shownTop.at(i)->m_bounds.contains(p))
        return nullptr;
    TMyItem *hit = m_shownTop.at(i);
    // The deepest shown entry under the point takes the press.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (TMyItem *nested : std::as_const(hit->m_entries)) {
            if (nested->m_visible && nested->m_bounds.contains(p)) {
                hit = nested;
                deeper = true;
                break;
            }
        }
    }
    return hit->HitTest ? hit : nullptr;
}

void TMyList::paintEvent(QPaintEvent *event)
{
    Realign();
    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const QRectF exposed = QRectF(event->rect()).translated(0, scroll);
    painter.translate(0, -scroll);
    for (qsizetype i = firstShownBelow(exposed.top()); i < m_shownTop.size(); ++i) {
        TMyItem *e = m_shownTop.at(i);
        if (e->m_bounds.top() > exposed.bottom())
            break;
        paintEntry(painter, e, exposed);
    }
}

void TMyList::paintEntry(QPainter &painter, TMyItem *item, const QRectF &exposed)
{
    const QRectF b = item->m_bounds;
    if (!b.intersects(exposed))
        return;
    painter.save();
    painter.translate(b.topLeft());
    const QRectF local(0, 0, b.width(), b.height());
    if (item->OnPainting)
        item->OnPainting(item, painter, local);
    if (item->Outline) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xFF808080u), 0));
        painter.drawRect(local.adjusted(0, 0, -1, -1));
    }
    painter.restore();
    for (TMyItem *nested : std::as_const(item->m_entries)) {
        if (nested->m_visible)
            paintEntry(painter, nested, exposed);
    }
}

void TMyList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    Realign();
    updateScrollRange();
}

void TMyList::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool TMyList::pointerTarget(QMouseEvent *event, TMyItem *&entry)
{
    if (!m_pressed) {
        entry = EntryAt(event->position().toPoint());
        return true;
    }
    entry = m_pressedEntry.data();
    // An entry freed while it held the pointer (a full refresh) gets nothing more.
    return entry || !m_pressedOnEntry;
}

void TMyList::mousePressEvent(QMouseEvent *event)
{
    TMyItem *entry = nullptr;
    // A press with no other button held starts a new hold, also when the release
    // of the last one went elsewhere: a popup menu opened by a right press takes
    // that release, and moves without a button do not reach the list.
    if (!m_pressed || event->buttons() == event->button()) {
        entry = EntryAt(event->position().toPoint());
        m_pressed = true;
        m_pressedEntry = entry;
        m_pressedOnEntry = entry != nullptr;
    } else if (!pointerTarget(event, entry)) {
        return;
    }
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (!entry && event->button() == Qt::LeftButton && !ctrl)
        FeedScroller(QScroller::InputPress, event->position());
    Q_EMIT EntryMousePress(entry, event);
}

void TMyList::mouseMoveEvent(QMouseEvent *event)
{
    // A move without buttons ends a hold whose release went elsewhere (to a
    // drag or a popup menu).
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
    TMyItem *entry = nullptr;
    if (!pointerTarget(event, entry))
        return;
    if (!entry && !event->modifiers().testFlag(Qt::ControlModifier))
        FeedScroller(QScroller::InputMove, event->position());
    Q_EMIT EntryMouseMove(entry, event);
}

void TMyList::mouseReleaseEvent(QMouseEvent *event)
{
    TMyItem *entry = nullptr;
    const bool deliver = pointerTarget(event, entry);
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
    if (!deliver)
        return;
    if (!entry)
        FeedScroller(QScroller::InputRelease, event->position());
    Q_EMIT EntryMouseRelease(entry, event);
}

void TMyList::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT EntryContextMenu(EntryAt(event->pos()), event->globalPos());
}

void TMyList::dragEnterEvent(QDragEnterEvent *event)
{
    // The enter is taken for every drag of an entry, so that the moves that
    // follow are seen; whether this point takes the drop is answered as for a
    // move.
    const bool ours = qobject_cast<const TMyItemMimeData *>(event->mimeData()) != nullptr;
    Q_EMIT EntryDragMove(EntryAt(event->position().toPoint()), event);
    if (ours && !event->isAccepted()) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void TMyList::dragMoveEvent(QDragMoveEvent *event)
{
    Q_EMIT EntryDragMove(EntryAt(event->position().toPoint()), event);
}

void TMyList::dropEvent(QDropEvent *event)
{
    Q_EMIT EntryDrop(EntryAt(event->position().toPoint()), event);
}
