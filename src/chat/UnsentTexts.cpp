/*
 * Keeps failed texts per user and partner: keep adds them to a memory list, and once storeIn names
 * a file, saveWaiting moves that list into it. Each file change goes through changeFile, which
 * locks the file, reads one JSON object per line, lets a callback edit the list, then writes it
 * back or removes the file when the list ends empty. take gathers one conversation's texts from
 * memory and file together and returns them ordered by send time.
 */
#include "chat/UnsentTexts.h"

#include "connect/SettingsFile.h"
#include "platform/AppLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStringList>

#include <algorithm>

namespace {

// Another copy holds the lock only while it rewrites a small file.
constexpr int kLockWaitMs = 3000;

} // namespace

UnsentTexts::UnsentTexts(QObject *host) : QObject(host)
{
    setObjectName(QStringLiteral("UnsentTexts"));
}

UnsentTexts *UnsentTexts::of(QObject *host)
{
    if (!host)
        return nullptr;
    // Only direct children are searched, so repeated calls on one host return the same store, made
    // on the first call and owned by the host as its QObject parent.
    if (auto *store = host->findChild<UnsentTexts *>(QString(), Qt::FindDirectChildrenOnly))
        return store;
    return new UnsentTexts(host);
}

void UnsentTexts::storeIn(const QString &path)
{
    m_path = path;
    // What waited for a file goes into it now, where every copy sees it.
    saveWaiting();
}

bool UnsentTexts::changeFile(const std::function<void(QList<Kept> &texts)> &change) const
{
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // If another copy holds the lock for more than 3000 ms, this change fails and the file stays
    // untouched.
    if (!lock.tryLock(kLockWaitMs))
        return false;
    QList<Kept> texts;
    if (QFile::exists(m_path)) {
        QStringList lines;
        if (!SettingsFile::read(m_path, lines))
            return false;
        for (const QString &line : lines) {
            // A line that is not a JSON object yields an empty object, so its text is empty, the
            // check below drops it, and the rewrite leaves it out.
            const QJsonObject read = QJsonDocument::fromJson(line.toUtf8()).object();
            const Kept kept{read.value(QStringLiteral("uid")).toInt(-1),
                            read.value(QStringLiteral("partner")).toInt(-1),
                            {qint64(read.value(QStringLiteral("sent")).toDouble()),
                             read.value(QStringLiteral("text")).toString()}};
            if (!kept.text.text.isEmpty())
                texts << kept;
        }
    }
    change(texts);
    if (texts.isEmpty())
        return SettingsFile::remove(m_path);
    // A line of the file per text: JSON escapes the text's own line breaks.
    QStringList lines;
    for (const Kept &kept : texts) {
        const QJsonObject line{{QStringLiteral("uid"), kept.uid},
                               {QStringLiteral("partner"), kept.partner},
                               {QStringLiteral("sent"), kept.text.sentAt},
                               {QStringLiteral("text"), kept.text.text}};
        lines << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    return SettingsFile::write(m_path, lines);
}

void UnsentTexts::keep(int uid, int partner, const QString &text, qint64 sentAt)
{
    // The text goes into memory first, so if the file cannot take it, it stays in m_waiting for
    // the next save.
    m_waiting << Kept{uid, partner, {sentAt, text}};
    saveWaiting();
}

void UnsentTexts::saveWaiting()
{
    if (m_path.isEmpty() || m_waiting.isEmpty())
        return;
    const QList<Kept> waiting = m_waiting;
    // m_waiting is cleared only when the whole rewrite succeeded, so a failed lock, read or write
    // keeps the texts for the next keep or storeIn.
    if (changeFile([&waiting](QList<Kept> &texts) { texts += waiting; }))
        m_waiting.clear();
    else
        AppLog::add(QStringLiteral("Не удалось сохранить неотправленные сообщения в ") + m_path);
}

QList<UnsentTexts::Text> UnsentTexts::take(int uid, int partner)
{
    QList<Text> taken;
    const auto takeOut = [uid, partner](QList<Kept> &texts, QList<Text> &into) {
        texts.removeIf([&](const Kept &kept) {
            if (kept.uid != uid || kept.partner != partner)
                return false;
            into << kept.text;
            return true;
        });
    };
    takeOut(m_waiting, taken);
    if (!m_path.isEmpty()) {
        // Nothing is taken from a file that could not be rewritten without it:
        // the texts stay there for the chat's next opening.
        QList<Text> fromFile;
        if (changeFile([&](QList<Kept> &texts) { takeOut(texts, fromFile); }))
            taken += fromFile;
        else
            AppLog::add(QStringLiteral("Не удалось прочитать неотправленные сообщения из ") +
                        m_path);
    }
    // The sort is stable, so equal send times keep memory texts ahead of file texts; for example,
    // time 5 from the file and time 3 from memory come back as 3, then 5.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Text &a, const Text &b) { return a.sentAt < b.sentAt; });
    return taken;
}
