#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The kind filter as text: record numbers, each followed by ",".
namespace KindFilter {

QString join(const QList<int> &ids);
// True when one of the comma-separated terms is `id` in decimal. Empty terms
// (the one after the final comma) match nothing.
bool contains(const QStringList &terms, int id);

} // namespace KindFilter
