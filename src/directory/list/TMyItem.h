#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class TMyItem;

// Whoever holds a list of entries: told when one goes away or changes its place
// or look, so that its name cache and layout stay right.
class TMyItemOwner {
public:
    virtual void EntryDestroyed(TMyItem *item) = 0;
    // `layout`: visibility or height changed; otherwise only the look.
    virtual void EntryChanged(TMyItem *item, bool layout) = 0;

protected:
    ~TMyItemOwner() = default;
};

// One entry of the directory list: an item, or a branch header (Tag -1). It is a
// rectangle drawn by the list that holds it, not a widget of its own, so that
// lists of many thousands of entries stay light. Nested entries are its child
// objects and are drawn inside its band. Its objectName is "item<rec_no>" or
// "header<branch>", unique within the list: the list's cache key.
class TMyItem : public QObject {
    Q_OBJECT

public:
    explicit TMyItem(QObject *parent = nullptr) : QObject(parent) {}
    ~TMyItem() override;

    qint64 Tag = -1;   // the item's record number; -1 for a branch header
    QString TagString; // a header's branch title

    QString title;
    QString info1;
    QString info2;
    QString path;
    QString email;
    int orderby = 0;
    int kind = -1;
    int branch = 0;
    QImage icon; // the kind's icon, shared with the kinds cache; null when the kind is unknown
    // The item's own picture as its row brought it, compressed; replaces the icon.
    // Decoded only when asked for, through the bounded picture cache.
    const QByteArray &picture() const { return m_picture; }
    void SetPicture(const QByteArray &bytes);
    // What the entry shows: its own picture, decoded (null when it does not
    // decode), or else the kind's icon.
    QImage bitmap() const;
    int isadmin = 0;
    int ischat = 0;
    int isvideo = 0;
    QString fqn;
    QString ip;
    QDateTime updated;
    QString allow_read;
    QString allow_edit;

    // ---- the rectangle
    // Draws the content into (0, 0, width, height) of the entry.
    using PaintHandler =
        std::function<void(QObject *Sender, QPainter &Canvas, const QRectF &ARect)>;
    PaintHandler OnPainting;
    bool HitTest = true;   // presses reach the entry
    bool Outline = false;  // a grey frame drawn over the content
    double PaddingTop = 0; // nested entries start this far below the entry's top

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    double Height() const { return m_height; }
    void SetHeight(double height);
    // Redraws the entry.
    void Repaint();

    // The entry this one is nested in; null at the top of the list.
    TMyItem *Container() const { return m_container; }
    // Nested entries, in the order they were added.
    const QList<TMyItem *> &Entries() const { return m_entries; }
    // When the list took the entry, counted over all its entries: entries are
    // only ever appended to their container, so this orders any entry's
    // siblings without a search through them.
    quint64 AddedAt() const { return m_addedAt; }
    // Sum over the shown nested entries of their height plus 2: hidden ones
    // take no room.
    double NestedHeight() const { return m_nestedHeight; }
    // Visible, and so is every entry it is nested in.
    bool Shown() const;
    // Makes every entry this one is nested in, up to the top, tall enough for
    // what it shows: 38 for its own lines, plus the nested height and 3 below
    // the last nested entry when there is any. Showing or hiding an entry
    // does so by itself.
    void FitContainerHeights();
    // The same from this entry up: it too is made as tall as what it holds now
    // (after a nested entry went away, say).
    void FitHeights();
    // Where the list placed the entry, in the list's content coordinates.
    QRectF BoundsRect() const { return m_bounds; }

private:
    friend class TMyList;

    // The height FitHeights gives this entry.
    double FittedHeight() const;

    QByteArray m_picture;
    quint64 m_pictureKey = 0;
    TMyItemOwner *m_owner = nullptr;
    TMyItem *m_container = nullptr;
    quint64 m_addedAt = 0;
    QList<TMyItem *> m_entries;
    double m_nestedHeight = 0;
    double m_height = 38;
    bool m_visible = true;
    QRectF m_bounds;
};
