#include "chat/UnsentTexts.h"

#include "connect/SettingsFile.h"
#include "platform/AppLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

// A line of the file per text: JSON escapes the text's own line breaks.
QString encodeText(int uid, int partner, qint64 sentAt, const QString &text)
{
    const QJsonObject line{{QStringLiteral("uid"), uid},
                           {QStringLiteral("partner"), partner},
                           {QStringLiteral("sent"), sentAt},
                           {QStringLiteral("text"), text}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace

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

void UnsentTexts::storeIn(const QString &path)
{
    m_path = path;
    QStringList lines;
    if (!QFile::exists(path) || !SettingsFile::read(path, lines))
        return;
    for (const QString &line : lines) {
        const QJsonObject read = QJsonDocument::fromJson(line.toUtf8()).object();
        const Kept kept{qint64(read.value(QStringLiteral("sent")).toDouble()),
                        read.value(QStringLiteral("text")).toString()};
        if (!kept.text.isEmpty())
            add(read.value(QStringLiteral("uid")).toInt(-1),
                read.value(QStringLiteral("partner")).toInt(-1), kept);
    }
}

void UnsentTexts::add(int uid, int partner, const Kept &kept)
{
    QList<Kept> &texts = m_texts[{uid, partner}];
    const auto later =
        std::upper_bound(texts.begin(), texts.end(), kept.sentAt,
                         [](qint64 sentAt, const Kept &other) { return sentAt < other.sentAt; });
    texts.insert(later, kept);
}

void UnsentTexts::keep(int uid, int partner, const QString &text, qint64 sentAt)
{
    add(uid, partner, {sentAt, text});
    save();
}

QString UnsentTexts::take(int uid, int partner)
{
    const QList<Kept> texts = m_texts.take({uid, partner});
    if (texts.isEmpty())
        return QString();
    save();
    QStringList lines;
    for (const Kept &kept : texts)
        lines << kept.text;
    return lines.join(u'\n');
}

void UnsentTexts::save() const
{
    if (m_path.isEmpty())
        return;
    if (m_texts.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QStringList lines;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        for (const Kept &kept : it.value())
            lines << encodeText(it.key().first, it.key().second, kept.sentAt, kept.text);
    if (!SettingsFile::write(m_path, lines))
        AppLog::add(QStringLiteral("Не удалось сохранить неотправленные сообщения в ") + m_path);
}
