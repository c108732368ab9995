#include "ContactImport.h"

#include "ListRules.h"

#include <QStringDecoder>

namespace ContactImport {

QString DecodeTableText(const QByteArray &bytes)
{
    const auto found = QStringConverter::encodingForData(bytes);
    // The decoder drops a leading byte-order mark by itself.
    QStringDecoder decoder(found.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

QChar DetectSeparator(const QString &text)
{
    qsizetype t = 0, s = 0, c = 0;
    for (const QChar ch : text) {
        if (ch == u'\t')
            ++t;
        else if (ch == u';')
            ++s;
        else if (ch == u',')
            ++c;
    }
    QChar separator = u',';
    if (t >= std::max(s, c))
        separator = u'\t';
    if (s >= std::max(t, c))
        separator = u';';
    if (c >= std::max(t, s))
        separator = u',';
    return separator;
}

namespace {

bool isLineBreak(QChar ch)
{
    return ch == u'\n' || ch == u'\r';
}

// Position just past the line break at `i` (CR LF counts as one).
qsizetype skipLineBreak(const QString &text, qsizetype i)
{
    if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
        return i + 2;
    return i + 1;
}

// Cuts one table in a single pass. A quoted field is taken as quoted only when
// its closing mark exists. The search for it ends at the next single mark, where
// the field then ends, so the text is read about once however it is quoted.
class Splitter {
public:
    Splitter(const QString &text, QChar separator) : m_text(text), m_sep(separator) {}

    QList<QStringList> rows()
    {
        QList<QStringList> rows;
        QStringList fields;
        qsizetype i = 0;
        const qsizetype n = m_text.size();
        bool lineOpen = false; // something of the current line has been read
        while (i < n) {
            const QChar ch = m_text.at(i);
            if (isLineBreak(ch)) {
                rows.append(fields);
                fields.clear();
                lineOpen = false;
                i = skipLineBreak(m_text, i);
                continue;
            }
            lineOpen = true;
            fields.append(readField(i));
            // `i` is now at a separator, a line break or the end.
            if (i < n && m_text.at(i) == m_sep)
                ++i;
        }
        if (lineOpen)
            rows.append(fields);
        return rows;
    }

private:
    QString readField(qsizetype &i)
    {
        const qsizetype n = m_text.size();
        QString field;
        if (m_text.at(i) == u'"') {
            const qsizetype close = closingMark(i + 1);
            if (close >= 0) {
                for (qsizetype k = i + 1; k < close; ++k) {
                    field.append(m_text.at(k));
                    if (m_text.at(k) == u'"')
                        ++k; // the second of a doubled mark
                }
                i = close + 1;
            }
        }
        // Unquoted text, or whatever follows a closing mark, runs to the next
        // separator or line break.
        while (i < n && m_text.at(i) != m_sep && !isLineBreak(m_text.at(i)))
            field.append(m_text.at(i++));
        return field;
    }

    // The closing mark of a field whose text starts at `from`, or -1.
    qsizetype closingMark(qsizetype from) const
    {
        const qsizetype n = m_text.size();
        for (qsizetype k = from; k < n; ++k) {
            if (m_text.at(k) != u'"')
                continue;
            if (k + 1 < n && m_text.at(k + 1) == u'"') {
                ++k;
                continue;
            }
            return k;
        }
        return -1;
    }

    const QString &m_text;
    const QChar m_sep;
};

} // namespace

QList<QStringList> SplitTable(const QString &text, QChar separator)
{
    return Splitter(text, separator).rows();
}

QString RoleCaption(Role role)
{
    switch (role) {
    case Kind:
        return QStringLiteral("Тип");
    case Branch:
        return QStringLiteral("Структура");
    case Title:
        return QStringLiteral("Наименование");
    case Info1:
        return QStringLiteral("Слева информация");
    case Info2:
        return QStringLiteral("Справа информация");
    case EMail:
        return QStringLiteral("EMail");
    case Fqn:
        return QStringLiteral("FQN");
    }
    return {};
}

const std::array<Role, kRoleCount> &RoleMenuOrder()
{
    static const std::array<Role, kRoleCount> order{Title, Info1, Info2, EMail, Branch, Kind, Fqn};
    return order;
}

int ResolveBranch(const QString &text, int current, const NameValueList &branches)
{
    int number = 0;
    if (NameValueList::parseInteger(text, number) &&
        branches.indexOfName(QString::number(number)) >= 0)
        return number;
    for (const QString &line : branches.lines()) {
        if (NameValueList::valueOf(line) != text)
            continue;
        if (NameValueList::parseInteger(NameValueList::nameOf(line), number))
            return number;
    }
    return current;
}

std::optional<ImportItem> ItemOfRow(const QStringList &cells, const RoleColumns &roles, int current,
                                    const NameValueList &branches)
{
    auto cell = [&](Role role, const QString &fallback) {
        const int col = roles[role];
        if (col < 0)
            return fallback;
        return cells.value(col);
    };
    ImportItem item;
    item.title = cell(Title, {});
    if (ListRules::TrimControl(item.title).isEmpty())
        return std::nullopt;
    if (!NameValueList::parseInteger(cell(Kind, QStringLiteral("4")), item.kind))
        item.kind = 4;
    item.branch = ResolveBranch(cell(Branch, QString::number(current)), current, branches);
    item.info1 = cell(Info1, {});
    item.info2 = cell(Info2, {});
    item.email = cell(EMail, {});
    item.fqn = cell(Fqn, {});
    return item;
}

} // namespace ContactImport
