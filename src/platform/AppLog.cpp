/*
 * Keeps one process-wide list of the newest log lines, each prefixed with a time stamp; a mutex
 * guards every read and write, so any thread may add, copy or clear it.
 */
#include "platform/AppLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTime>

namespace {

struct Store {
    QMutex lock;
    QStringList lines;
};

Store &store()
{
    static Store log;
    return log;
}

} // namespace

void AppLog::add(const QString &line)
{
    if (line.isEmpty())
        return;
    const QTime now = QTime::currentTime();
    // The milliseconds are not padded: 9:05:07 and 42 ms give "09:05:07.42: ".
    const QString stamp = QStringLiteral("%1:%2:%3.%4: ")
                              .arg(now.hour(), 2, 10, QLatin1Char('0'))
                              .arg(now.minute(), 2, 10, QLatin1Char('0'))
                              .arg(now.second(), 2, 10, QLatin1Char('0'))
                              .arg(now.msec());
    Store &log = store();
    QMutexLocker lock(&log.lock);
    log.lines.append(stamp + line);
    // Drops the oldest lines until no more than kLines remain.
    while (log.lines.size() > kLines)
        log.lines.removeFirst();
}

QStringList AppLog::lines()
{
    Store &log = store();
    QMutexLocker lock(&log.lock);
    // Returns a copy, taken under the lock.
    return log.lines;
}

void AppLog::clear()
{
    Store &log = store();
    QMutexLocker lock(&log.lock);
    log.lines.clear();
}
