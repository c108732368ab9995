#include "directory/list/PictureCache.h"

#include "directory/items/PictureSquare.h"
#include "platform/PictureDecoder.h"

#include <algorithm>

namespace {

// Some 400 pictures of 100 x 100: many screens of entries.
constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;

// The largest an entry's picture is drawn: the chat's 45 px at twice the pixel
// density, and the size pictures are stored at.
constexpr QSize kShown(PictureSquare::Side, PictureSquare::Side);

} // namespace

PictureCache &PictureCache::instance()
{
    static PictureCache cache;
    return cache;
}

PictureCache::PictureCache() : m_cache(kDefaultMaxBytes)
{
    Decode = [](const QByteArray &bytes) { return PictureDecoder::Decode(bytes, kShown); };
}

quint64 PictureCache::NewKey()
{
    static quint64 last = 0;
    return ++last;
}

QImage PictureCache::Picture(quint64 key, const QByteArray &bytes)
{
    if (const QImage *cached = m_cache.object(key))
        return *cached;
    auto *decoded = new QImage(Decode(bytes));
    // A picture that did not decode still takes a slot, so it is not retried.
    const qint64 cost = std::max<qint64>(decoded->sizeInBytes(), 1);
    const QImage result = *decoded;
    m_cache.insert(key, decoded, cost);
    return result;
}

void PictureCache::Remove(quint64 key)
{
    m_cache.remove(key);
}

void PictureCache::SetMaxBytes(qint64 bytes)
{
    m_cache.setMaxCost(bytes);
}
