#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>

#include <functional>

// Decoded pictures of list entries, bounded in memory. Entries keep their
// pictures as the compressed bytes their rows brought (a few KB) and ask here
// when they are painted, so a directory where everyone has a photo costs its
// compressed size plus what is on screen, and a load decodes nothing.
// User-interface thread only.
class PictureCache {
public:
    static PictureCache &instance();

    // A key no picture had before: a picture gets a new one whenever its bytes
    // change, so a cached decode is never shown for other bytes.
    static quint64 NewKey();

    // The picture `bytes` hold, decoded on the first call for `key` no larger
    // than it is drawn; a null image when they do not decode or hold a picture
    // too large to decode (remembered too, so they are not tried on every
    // paint).
    QImage Picture(quint64 key, const QByteArray &bytes);
    void Remove(quint64 key);

    // Bytes of decoded pixels the cache may hold; the least recently painted
    // pictures go first.
    void SetMaxBytes(qint64 bytes);
    qint64 MaxBytes() const { return m_cache.maxCost(); }
    qint64 TotalBytes() const { return m_cache.totalCost(); }

    // Turns the bytes into a picture; tests replace it to count decodes.
    std::function<QImage(const QByteArray &)> Decode;

private:
    PictureCache();
    QCache<quint64, QImage> m_cache;
};
