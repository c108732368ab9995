#pragma once

#include <QString>
#include <QStringList>

// The program's log: the newest lines, each stamped with the time it was
// written. Background calls write to it from their own threads and the log
// lives as long as the process, so no window has to outlive them for it.
class AppLog {
public:
    static constexpr int kLines = 50;

    // Empty lines are not kept.
    static void add(const QString &line);
    // Oldest first.
    static QStringList lines();
    static void clear();
};
