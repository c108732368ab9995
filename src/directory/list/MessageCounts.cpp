#include "directory/list/MessageCounts.h"

namespace MessageCounts {

int leadingNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        any = true;
        value = qMin<qint64>(value * 10 + (text[i].unicode() - u'0'), 1'000'000'000);
    }
    if (!any)
        return 0;
    return int(negative ? -value : value);
}

bool apply(NameValueList &counts, int &total, const QList<QPair<QString, QString>> &rows)
{
    counts.clear();
    total = 0;
    bool changed = false;
    for (const auto &[sender, count] : rows) {
        const QString held = counts.value(sender);
        if (held == count)
            continue;
        total -= leadingNumber(held);
        counts.setValue(sender, count);
        total += leadingNumber(counts.value(sender));
        changed = true;
    }
    return changed;
}

QString detail(int total)
{
    return total >= 1 ? QStringLiteral("Сообщений: ") + QString::number(total) : QString();
}

} // namespace MessageCounts
