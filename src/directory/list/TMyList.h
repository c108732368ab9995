#pragma once

#include "directory/list/TMyItem.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QScroller>

class QDrag;

class TMyList;

// What a dragged entry carries: its record number as text under Format, and,
// for drops inside this program, the list it was dragged from and its key
// there. The entry itself is looked up again at every drag event: a reload of
// the list during the drag frees the entry, and may have built a new one for
// the same record. A drop from elsewhere never has this type, whatever formats
// it offers.
class TMyItemMimeData : public QMimeData {
    Q_OBJECT

public:
    static const QString Format;
    QPointer<const TMyList> list;
    QString entryName;

    // The entry of `from` that is dragged, as the list holds it now; null when
    // the drag comes from another list or the list no longer holds it.
    static TMyItem *Source(const QMimeData *data, const TMyList *from);
};

// The directory list: a vertical scroll box that owns every entry, whatever the
// entry it is nested in, keeps them by name, stacks the shown ones from the top
// and draws them. Entries are plain objects, so a list of ten thousand entries
// costs ten thousand small objects, not ten thousand widgets.
class TMyList : public QAbstractScrollArea, public TMyItemOwner {
    Q_OBJECT

public:
    explicit TMyList(QWidget *parent = nullptr);
    ~TMyList() override;

    // Space between the list's edges and its entries.
    QMargins Padding{0, 8, 12, 8};
    // Space around every entry (left, top, right, bottom).
    QMargins EntryMargins{3, 1, 3, 1};

    // Puts `item` at the end of `container` (null: the top of the list). The
    // list owns it from now on; its objectName is its key in the name cache.
    void AddEntry(TMyItem *item, TMyItem *container = nullptr);
    TMyItem *Entry(const QString &name) const { return m_byName.value(name); }
    // Entries at the top of the list, in the order they were added.
    const QList<TMyItem *> &TopEntries() const { return m_top; }
    int EntryCount() const { return int(m_byName.size()); }
    // Room in the name cache for `count` entries in all, made before a load
    // adds them: grown one by one, ten thousand entries would rebuild it a
    // dozen times.
    void ReserveEntries(qsizetype count);
    // Calls `f` for every entry, nested ones included.
    template <typename F> void ForEachEntry(F f) const
    {
        for (TMyItem *e : m_byName)
            f(e);
    }
    // Hides every entry, nested ones included.
    void HideEntries();
    // Takes every entry out of the list; they are freed when the event loop
    // next turns.
    void Clear();

    // While updates are suspended, changes of entries are only noted; the list
    // is laid out and drawn once when the last suspension ends.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updating > 0; }

    // The shown entry that takes presses at a point of the viewport: the deepest
    // nested one; null over the background and over headers.
    TMyItem *EntryAt(const QPoint &viewportPos);
    // Where an entry is drawn, in viewport coordinates.
    QRect EntryRect(TMyItem *item);
    // A viewport point in the entry's own coordinates.
    QPointF MapToEntry(TMyItem *item, const QPointF &viewportPos);
    // The entry as drawn, nested entries included.
    QPixmap Snapshot(TMyItem *item);
    // What a drag of the entry carries.
    TMyItemMimeData *DragData(TMyItem *item) const;
    // The drag of an entry: its record number and a way back to it, with its
    // snapshot as the picture, held where the pointer pressed it (`pressGlobal`).
    // The list owns the drag, not the entry: a reload during the drag frees the
    // entries while the platform's drag loop still uses the drag.
    QDrag *BuildDrag(TMyItem *item, const QPointF &pressGlobal);
    // Runs the platform's drag loop for a drag built here, then frees the drag.
    static void ExecDrag(QDrag *drag);

    // Answers a drag over, or a drop on, the list: a move when `allowed`,
    // refused otherwise. Returns `allowed`.
    static bool AnswerMove(QDropEvent *event, bool allowed);

    // Inertial scrolling. Presses on the background feed it here; presses on
    // entries are fed by whoever handles them, so that a drag of an entry can
    // leave the list still.
    QScroller *Scroller() const;
    void FeedScroller(QScroller::Input input, const QPointF &viewportPos);
    // Brings a running inertial movement to rest where it is.
    void StopScroller();
    // Lays the entries out now when something changed since the last time.
    void Realign();
    int ContentHeight();

    void EntryDestroyed(TMyItem *item) override;
    void EntryChanged(TMyItem *item, bool layout) override;

Q_SIGNALS:
    // A press, move or release on an entry or on the background (entry null).
    void EntryMousePress(TMyItem *entry, QMouseEvent *event);
    void EntryMouseMove(TMyItem *entry, QMouseEvent *event);
    void EntryMouseRelease(TMyItem *entry, QMouseEvent *event);
    void EntryContextMenu(TMyItem *entry, const QPoint &globalPos);
    // Something dragged over, or dropped on, an entry or the background (entry
    // null; headers take no drops, so the background answers for them). The
    // handler accepts or ignores the event.
    void EntryDragMove(TMyItem *entry, QDragMoveEvent *event);
    void EntryDrop(TMyItem *entry, QDropEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutEntries();
    double placeEntries(const QList<TMyItem *> &entries, double x, double y, double width);
    void paintEntry(QPainter &painter, TMyItem *item, const QRectF &exposed);
    void updateScrollRange();
    // The entries no longer call back into this list.
    void disownEntries();
    // The entry (null: the background) that gets a pointer event; false when
    // the entry that holds the pointer is gone.
    bool pointerTarget(QMouseEvent *event, TMyItem *&entry);
    // Index into m_shownTop of the first entry whose band reaches below `y`.
    qsizetype firstShownBelow(double y) const;

    QObject *m_content; // QObject parent of the top-level entries
    QList<TMyItem *> m_top;
    QHash<QString, TMyItem *> m_byName;
    quint64 m_added = 0;         // entries taken so far
    QList<TMyItem *> m_shownTop; // shown top-level entries, top to bottom
    int m_updating = 0;
    bool m_layoutDirty = false;
    double m_contentHeight = 0;
    int m_layoutWidth = -1;
    // The press holds the pointer: moves and the release go to the entry (or
    // background) that took the press, wherever the pointer is.
    bool m_pressed = false;
    bool m_pressedOnEntry = false;
    QPointer<TMyItem> m_pressedEntry;
};
