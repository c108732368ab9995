/*
 * Implements the chat window's rules as free functions over plain Qt values, so no window is
 * needed to use or check them.
 */
#include "chat/ChatRules.h"

#include <QDir>

#include <cstdlib>

namespace ChatRules {

bool PollDue(const QDateTime &lastFetch, const QDateTime &now)
{
    // msecsTo turns negative when the clock was set back, and llabs keeps only the distance.
    // Integer division counts whole minutes: 5 min 59 s gives 5, which is not yet due.
    const qint64 ms = std::llabs(lastFetch.msecsTo(now));
    return ms / 60000 >= kPollMinutes;
}

QDateTime FirstFetchFrom(const QDateTime &now)
{
    // Example: on a 29 February, addMonths(-12) gives 28 February of the year before.
    return now.addMonths(-12);
}

bool IsFileMessage(const QString &fn)
{
    return fn.size() >= kServerNameLength;
}

bool CanDownload(const QString &fn)
{
    return fn.size() == kServerNameLength;
}

bool SizeAllowed(qint64 size)
{
    return size >= 1 && size <= kMaxFileSize;
}

QString SentFileName(const QString &path)
{
    return path.section(u'/', -1);
}

QString PictureName(const QString &fn)
{
    return fn.section(u'/', -1) + QStringLiteral(".png");
}

QString TextToSend(const QString &input)
{
    return input.trimmed();
}

QString DownloadBaseName(const QString &displayName)
{
    // section(-1) keeps what follows the last slash, and a name without a slash stays whole. A
    // name that ends in a slash leaves an empty base.
    const QString base = displayName.section(u'/', -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QString();
    return base;
}

QString DownloadPath(const QString &storeDir, const QString &displayName)
{
    const QString base = DownloadBaseName(displayName);
    // Both parts must be present. With an empty folder, filePath would give the bare name, which
    // resolves against the working directory.
    if (base.isEmpty() || storeDir.isEmpty())
        return QString();
    return QDir(storeDir).filePath(base);
}

QString BubbleTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("d-MM HH:mm:ss"));
}

} // namespace ChatRules
