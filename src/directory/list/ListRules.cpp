#include "directory/list/ListRules.h"

namespace ListRules {

namespace {

bool keptInSearch(char16_t c)
{
    return c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
           (c >= u'a' && c <= u'z') || (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 ||
           c == 0x00A8 || c == 0x00B8 || (c >= 0x00C0 && c <= 0x00FF);
}

} // namespace

QString TrimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString FilterSearchText(const QString &boxText)
{
    // The round trip replaces what the local encoding cannot hold (on this
    // platform: unpaired surrogates), and the filter below then drops it.
    const QString text = QString::fromLocal8Bit(TrimControl(boxText).toLocal8Bit());
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (keptInSearch(c.unicode()))
            result.append(c);
    }
    return result;
}

ListStatement ChooseListStatement(const QString &searchString)
{
    ListStatement s;
    const QString search = TrimControl(searchString);
    if (search.size() < 3) {
        s.sql = QStringLiteral("CALL list_select_nosearch(:uid,:pid,:branch,:kinds);");
    } else {
        s.sql = QStringLiteral("CALL list_select_search(:uid,:pid,:branch,:search,:kinds);");
        s.withSearch = true;
        s.search = search;
    }
    return s;
}

UpdatedText UpdatedDateText(const QDateTime &updated, const QDateTime &now)
{
    UpdatedText r;
    if (!updated.isValid())
        return r;
    r.today = updated.date() == now.date();
    const qint64 days = qAbs(updated.msecsTo(now)) / (24LL * 60 * 60 * 1000);
    if (days > 19)
        return r;
    r.text = r.today ? updated.toString(QStringLiteral("hh.mm"))
                     : updated.toString(QStringLiteral("d.MM.yyyy"));
    return r;
}

QString MoveQuestion(const QString &source, const QString &target)
{
    return QStringLiteral("Переместить \"") + source + QStringLiteral("\" в \"") + target +
           QStringLiteral("\"?");
}

} // namespace ListRules
