#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

// Texts whose send failed after their chat window had closed. The user saw the
// input clear and believes them sent; they wait here, per conversation, until
// that chat opens again. The store lives with the main window, which outlives
// every chat window.
class UnsentTexts : public QObject {
    Q_OBJECT

public:
    // The store of `host` (the main window), made at its first use.
    static UnsentTexts *of(QObject *host);

    void keep(int uid, int partner, const QString &text);
    // What was kept for the conversation, oldest first, a line each; the store
    // lets go of it.
    QString take(int uid, int partner);

private:
    explicit UnsentTexts(QObject *host);

    QHash<QPair<int, int>, QStringList> m_texts;
};
