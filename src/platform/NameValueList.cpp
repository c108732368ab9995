/*
 * Finds lines by a case-blind linear search over their text before the first "=", edits them in
 * place, and parses integers by the settings' rule.
 */
#include "platform/NameValueList.h"

#include <limits>

// A line without "=" has an empty name and an empty value; the value keeps any later "=", so
// "a=b=c" gives "b=c".
QString NameValueList::nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString NameValueList::valueOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

int NameValueList::indexOfName(const QString &name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (nameOf(m_lines[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString NameValueList::value(const QString &name) const
{
    const int i = indexOfName(name);
    return i < 0 ? QString() : valueOf(m_lines[i]);
}

void NameValueList::setValue(const QString &name, const QString &value)
{
    const int i = indexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    // The name is written as the caller gives it, so a replaced line takes its letter case; of
    // duplicate names only the first changes.
    const QString line = name + u'=' + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

bool NameValueList::parseInteger(const QString &text, int &result)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // A "$" or "0x" after the sign selects hexadecimal, so "-$10" gives -16; a lone sign or prefix
    // leaves nothing to read and fails.
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    qint64 value = 0;
    for (; i < n; ++i) {
        const int digit = QStringView(text).mid(i, 1).toInt(nullptr, 16);
        const QChar c = text[i];
        const bool isDigit = (c >= u'0' && c <= u'9') ||
                             (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        if (!isDigit)
            return false;
        value = value * base + digit;
        // One above the int maximum is let through so that "-2147483648" fits after negation;
        // "2147483648" passes here and fails the range check below.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    result = int(value);
    return true;
}

int NameValueList::integer(const QString &name, int fallback) const
{
    // result is written only on success; a missing name reads as empty, which fails.
    int result = fallback;
    return parseInteger(value(name), result) ? result : fallback;
}
