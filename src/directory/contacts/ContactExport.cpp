/*
 * Turns directory entries into separated text for a file or the clipboard, and builds the one-line
 * copy summary. ExportText walks the entries and hands each shown item to ExportLine, which writes
 * its seven fields through QuoteField; FileBytes then prefixes the UTF-8 text for saving.
 */
#include "directory/contacts/ContactExport.h"

#include "directory/list/ListRules.h"
#include "directory/list/TMyItem.h"

#include <algorithm>

namespace ContactExport {

QString QuoteField(const QString &field)
{
    // Every separator the import may choose is quoted, not only the one written:
    // the import counts them outside quotes to choose.
    const auto special = [](QChar ch) {
        return ch == u';' || ch == u',' || ch == u'\t' || ch == u'"' || ch == u'\n' || ch == u'\r';
    };
    if (std::none_of(field.cbegin(), field.cend(), special))
        return field;
    QString quoted = field;
    // Marks are doubled before wrapping, so a"b is written as "a""b", which SplitTable reads back
    // as a"b.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString ExportLine(const TMyItem &entry, const QString &branchTitle, QChar separator)
{
    QString line;
    for (const QString &field : {QString::number(entry.kind), branchTitle, entry.title, entry.info1,
                                 entry.info2, entry.email, entry.fqn}) {
        line += QuoteField(field);
        // SplitTable adds no field for a separator that ends a line, so a written row reads back
        // with exactly its seven fields.
        line += separator;
    }
    line += u'\n';
    return line;
}

QString ExportText(const QList<TMyItem *> &entries, const NameValueList &branches, QChar separator)
{
    QString text;
    for (const TMyItem *entry : entries) {
        if (!entry->Visible() || entry->Tag < 0)
            continue;
        // The branch is looked up by its number as text, the same form ResolveBranch tries first
        // on import.
        text += ExportLine(*entry, branches.value(QString::number(entry->branch)), separator);
    }
    return text;
}

QByteArray FileBytes(const QString &text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString CopyText(const QString &title, const QString &info1, const QString &info2)
{
    QString text = title;
    for (const QString &info : {info1, info2}) {
        const QString trimmed = ListRules::TrimControl(info);
        if (!trimmed.isEmpty())
            text += QStringLiteral(", ") + trimmed;
    }
    return text;
}

} // namespace ContactExport
