#include "directory/list/TMyItem.h"

#include "directory/list/PictureCache.h"

TMyItem::~TMyItem()
{
    // Nested entries are deleted by the QObject clean-up after this body, when
    // this entry's members are gone: they must not reach back into it.
    for (TMyItem *nested : std::as_const(m_entries))
        nested->m_container = nullptr;
    if (m_container) {
        m_container->m_entries.removeOne(this);
        if (m_visible)
            m_container->m_nestedHeight -= m_height + 2;
    }
    if (m_owner)
        m_owner->EntryDestroyed(this);
    if (m_pictureKey)
        PictureCache::instance().Remove(m_pictureKey);
}

void TMyItem::SetPicture(const QByteArray &bytes)
{
    if (m_pictureKey)
        PictureCache::instance().Remove(m_pictureKey);
    m_picture = bytes;
    m_pictureKey = bytes.isEmpty() ? 0 : PictureCache::NewKey();
}

QImage TMyItem::bitmap() const
{
    if (m_picture.isEmpty())
        return icon;
    return PictureCache::instance().Picture(m_pictureKey, m_picture);
}

void TMyItem::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    // A search shows a container with only the entries of it that it found: a
    // hidden one takes no room in its container, as it takes none in the list.
    if (m_container) {
        m_container->m_nestedHeight += visible ? m_height + 2 : -(m_height + 2);
        m_container->FitHeights();
    }
    if (m_owner)
        m_owner->EntryChanged(this, true);
}

void TMyItem::SetHeight(double height)
{
    if (m_height == height)
        return;
    if (m_container && m_visible)
        m_container->m_nestedHeight += height - m_height;
    m_height = height;
    if (m_owner)
        m_owner->EntryChanged(this, true);
}

void TMyItem::Repaint()
{
    if (m_owner)
        m_owner->EntryChanged(this, false);
}

bool TMyItem::Shown() const
{
    for (const TMyItem *e = this; e; e = e->m_container) {
        if (!e->m_visible)
            return false;
    }
    return true;
}

void TMyItem::FitContainerHeights()
{
    if (m_container)
        m_container->FitHeights();
}

void TMyItem::FitHeights()
{
    for (TMyItem *p = this; p; p = p->m_container)
        p->SetHeight(p->FittedHeight());
}

double TMyItem::FittedHeight() const
{
    return 38 + m_nestedHeight + (m_nestedHeight > 0 ? 3 : 0);
}
