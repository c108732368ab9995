#include "chat/UnsentTexts.h"

UnsentTexts::UnsentTexts(QObject *host) : QObject(host)
{
    setObjectName(QStringLiteral("UnsentTexts"));
}

UnsentTexts *UnsentTexts::of(QObject *host)
{
    if (!host)
        return nullptr;
    if (auto *store = host->findChild<UnsentTexts *>(QString(), Qt::FindDirectChildrenOnly))
        return store;
    return new UnsentTexts(host);
}

void UnsentTexts::keep(int uid, int partner, const QString &text)
{
    m_texts[{uid, partner}].append(text);
}

QString UnsentTexts::take(int uid, int partner)
{
    return m_texts.take({uid, partner}).join(u'\n');
}
