/*
 * Writes and tests the kind filter text of comma-terminated record numbers.
 */
#include "connect/KindFilter.h"

namespace KindFilter {

QString join(const QList<int> &ids)
{
    QString text;
    // For {3, 7} this gives "3,7,", with a trailing comma.
    for (int id : ids)
        text += QString::number(id) + u',';
    return text;
}

bool contains(const QStringList &terms, int id)
{
    const QString wanted = QString::number(id);
    for (const QString &term : terms) {
        if (term == wanted)
            return true;
    }
    return false;
}

} // namespace KindFilter
