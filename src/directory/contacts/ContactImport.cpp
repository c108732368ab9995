#include "directory/contacts/ContactImport.h"

#include "directory/list/ListRules.h"

#include <QStringDecoder>

namespace ContactImport {

QString DecodeTableText(const QByteArray &bytes)
{
    if (const auto found = QStringConverter::encodingForData(bytes)) {
        // The decoder drops a leading byte-order mark by itself.
        QStringDecoder decoder(*found);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // A spreadsheet on a Russian Windows desktop saves its CSV in the ANSI code
    // page, without a mark. Such bytes are almost never valid UTF-8, while
    // Cyrillic in UTF-8 always is, so the test tells the two apart.
    QStringDecoder ansi("windows-1251");
    if (!ansi.isValid())
        return text;
    return ansi.decode(bytes);
}

namespace {

bool isLineBreak(QChar ch)
{
    return ch == u'\n' || ch == u'\r';
}

bool isCandidateSeparator(QChar ch)
{
    return ch == u'\t' || ch == u';' || ch == u',';
}

// Position just past the line break at `i` (CR LF counts as one).
qsizetype skipLineBreak(const QString &text, qsizetype i)
{
    if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
        return i + 2;
    return i + 1;
}

// The closing mark of a quoted field whose text starts at `from`, or -1 when
// the opening mark starts no quoted field. Inside, marks come in pairs; the
// first single one closes the field only when a field boundary follows it
// (`endsField`, a line break or the end of the text). Anything else makes the
// opening mark plain text: a stray mark must not swallow the lines after it.
// The search ends at the first single mark, so a table is read about once.
template <typename EndsField>
qsizetype closingMark(const QString &text, qsizetype from, EndsField endsField)
{
    const qsizetype n = text.size();
    for (qsizetype k = from; k < n; ++k) {
        if (text.at(k) != u'"')
            continue;
        if (k + 1 < n && text.at(k + 1) == u'"') {
            ++k;
            continue;
        }
        if (k + 1 == n || isLineBreak(text.at(k + 1)) || endsField(text.at(k + 1)))
            return k;
        return -1;
    }
    return -1;
}

// Cuts one table in a single pass.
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
            const qsizetype close =
                closingMark(m_text, i + 1, [this](QChar next) { return next == m_sep; });
            if (close >= 0) {
                for (qsizetype k = i + 1; k < close; ++k) {
                    field.append(m_text.at(k));
                    if (m_text.at(k) == u'"')
                        ++k; // the second of a doubled mark
                }
                i = close + 1;
                return field;
            }
        }
        // Unquoted text runs to the next separator or line break.
        while (i < n && m_text.at(i) != m_sep && !isLineBreak(m_text.at(i)))
            field.append(m_text.at(i++));
        return field;
    }

    const QString &m_text;
    const QChar m_sep;
};

} // namespace

QChar DetectSeparator(const QString &text)
{
    // Quoted fields are recognised before the separator is known: a field
    // starts a line or follows any of the three, and its closing mark is
    // followed by any of them. What a quoted field holds is not counted.
    qsizetype t = 0, s = 0, c = 0;
    const qsizetype n = text.size();
    bool fieldStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (fieldStart && ch == u'"') {
            const qsizetype close = closingMark(text, i + 1, isCandidateSeparator);
            if (close >= 0) {
                i = close;
                fieldStart = false;
                continue;
            }
        }
        if (ch == u'\t')
            ++t;
        else if (ch == u';')
            ++s;
        else if (ch == u',')
            ++c;
        fieldStart = isCandidateSeparator(ch) || isLineBreak(ch);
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
