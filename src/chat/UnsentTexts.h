#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// Texts whose send failed after their chat window had closed, or while the
// program ended. The user saw the input clear and believes them sent; they wait
// here, per conversation, until that chat opens again. The store lives with the
// main window, which outlives every chat window, and in a file of the user's
// own, so that the program's end loses none of them.
class UnsentTexts : public QObject {
    Q_OBJECT

public:
    // The store of `host` (the main window), made at its first use.
    static UnsentTexts *of(QObject *host);

    // Takes in the texts `path` holds and keeps the file up to date from now on.
    // It is readable by the user only: the texts are the user's conversations.
    void storeIn(const QString &path);

    // `sentAt` (milliseconds since the epoch) is when the text went off: the
    // failures come back in any order.
    void keep(int uid, int partner, const QString &text, qint64 sentAt);
    // What was kept for the conversation, oldest first, a line each; the store
    // lets go of it.
    QString take(int uid, int partner);

private:
    struct Kept {
        qint64 sentAt = 0;
        QString text;
    };

    explicit UnsentTexts(QObject *host);
    void add(int uid, int partner, const Kept &kept);
    void save() const;

    QHash<QPair<int, int>, QList<Kept>> m_texts;
    QString m_path;
};
