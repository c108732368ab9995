#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Texts whose send failed after their chat window had closed, or while the
// program ended. The user saw the input clear and believes them sent; they wait
// here, per conversation, until that chat opens again. The store lives with the
// main window, which outlives every chat window, and in a file of the user's
// own, so that the program's end loses none of them.
//
// The user may run the program twice over one settings folder: the file, not
// any copy's memory, says what is kept, and each change reads and rewrites it
// under a lock, so that no copy overwrites another's texts or takes back a
// text that another has taken already.
class UnsentTexts : public QObject {
    Q_OBJECT

public:
    struct Text {
        // When the text went off (milliseconds since the epoch): the failures
        // come back in any order.
        qint64 sentAt = 0;
        QString text;
    };

    // The store of `host` (the main window), made at its first use.
    static UnsentTexts *of(QObject *host);

    // Keeps the texts in `path` from now on, with those kept there before.
    void storeIn(const QString &path);

    void keep(int uid, int partner, const QString &text, qint64 sentAt);
    // What was kept for the conversation, oldest first; no copy of the program
    // gets it again.
    QList<Text> take(int uid, int partner);

private:
    struct Kept {
        int uid = -1;
        int partner = -1;
        Text text;
    };

    explicit UnsentTexts(QObject *host);
    // Reads the file, lets `change` alter its texts and writes them back, all
    // under the file's lock; false when the file could not be locked, read or
    // written, and it is left as it was then.
    bool changeFile(const std::function<void(QList<Kept> &texts)> &change) const;
    // Adds what waits to the file; what the file does not take waits on.
    void saveWaiting();

    QString m_path;
    // What the file has not taken yet: no settings folder, or a failed write.
    // This copy still gives it back, and the next text kept saves it too.
    QList<Kept> m_waiting;
};
