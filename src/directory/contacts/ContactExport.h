#pragma once

#include "platform/NameValueList.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

class TMyItem;

// Rules of the contact export and of the entry copy that need no window.
namespace ContactExport {

// ";" between the fields of a file, TAB on the clipboard.
constexpr QChar kFileSeparator = u';';
constexpr QChar kClipboardSeparator = u'\t';

// A field as written: a field holding ";", ",", TAB, a quotation mark or a line
// break goes in quotation marks with its inner marks doubled, so that the import
// chooses the separator written and reads the field back whole; any other field
// as it is.
QString QuoteField(const QString &field);

// One exported line: kind, branch title, title, info1, info2, e-mail and fqn,
// each followed by the separator, the last one too, and an LF at the end.
QString ExportLine(const TMyItem &entry, const QString &branchTitle, QChar separator);

// The lines of the shown item entries among `entries` (the top of the list, in
// its order); branch headers and hidden entries are left out. Branch titles come
// from `branches` (record number = title); a branch it lacks gives "".
QString ExportText(const QList<TMyItem *> &entries, const NameValueList &branches, QChar separator);

// A file's bytes: the byte-order mark EF BB BF, then the text in UTF-8.
QByteArray FileBytes(const QString &text);

// The one-line summary "Копировать" puts on the clipboard: the title as stored,
// then ", " and each information line, trimmed, that is not empty.
QString CopyText(const QString &title, const QString &info1, const QString &info2);

} // namespace ContactExport
