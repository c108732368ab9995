#pragma once

#include <QString>
#include <QStringList>

// An ordered list of "name=value" lines, as the settings file and several other
// lists of the program keep them. A line's name is its text before the first "="
// (nothing is trimmed); names compare without regard to letter case.
class NameValueList {
public:
    NameValueList() = default;
    explicit NameValueList(QStringList lines) : m_lines(std::move(lines)) {}

    const QStringList &lines() const { return m_lines; }
    QStringList &lines() { return m_lines; }
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    void clear() { m_lines.clear(); }
    void append(const QString &line) { m_lines.append(line); }

    static QString nameOf(const QString &line);
    static QString valueOf(const QString &line);

    // Position of the first line with that name, or -1.
    int indexOfName(const QString &name) const;
    // The value of the first line with that name; empty when there is none.
    QString value(const QString &name) const;
    // A non-empty value replaces the first line with that name in place, or is
    // appended; an empty value deletes that line. So no key is ever stored empty.
    void setValue(const QString &name, const QString &value);

    // The integer rule of the settings: optional leading blanks and sign, then
    // decimal digits, or hexadecimal after "$" or "0x", nothing after, within the
    // 32-bit signed range. Anything else leaves `fallback`.
    int integer(const QString &name, int fallback) const;
    static bool parseInteger(const QString &text, int &result);

private:
    QStringList m_lines;
};
