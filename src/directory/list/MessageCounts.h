#pragma once

#include "platform/NameValueList.h"

#include <QList>
#include <QPair>
#include <QString>

// The unread counters: sender record number = count, as the server sent them.
namespace MessageCounts {

// Leading sign and decimal digits of a count; 0 when it has no leading digits.
int leadingNumber(const QString &text);

// Rebuilds `counts` and `total` from one poll's rows (sender, count). Returns
// true when a count was stored, that is when the list needs repainting.
bool apply(NameValueList &counts, int &total, const QList<QPair<QString, QString>> &rows);

// The detail line of the inbox menu item.
QString detail(int total);

} // namespace MessageCounts
