#pragma once

#include <QDateTime>
#include <QString>

// Rules of the directory list that need no window: what the search box sends,
// which statement a load runs, and the date text of an entry.
namespace ListRules {

// Removes leading and trailing characters up to U+0020 (controls and spaces).
QString TrimControl(const QString &text);

// The search text a load sends for what the search box holds: trimmed, passed
// through the local 8-bit encoding and back, then stripped of everything but
// spaces, digits, Latin and Russian letters and the code points U+00A8, U+00B8
// and U+00C0..U+00FF. Inner spaces stay.
QString FilterSearchText(const QString &boxText);

// The statement of a list load and the search text it binds.
struct ListStatement {
    QString sql;
    bool withSearch = false;
    QString search; // trimmed; bound only when withSearch
};
// Searching starts at three characters (UTF-16 code units) after trimming.
ListStatement ChooseListStatement(const QString &searchString);

// The date shown at the top right of an entry, and whether the box narrows:
// today's time as "hh.mm", another day as "d.MM.yyyy", nothing when 20 or more
// whole days lie between `updated` and `now` (an invalid date counts as long ago).
struct UpdatedText {
    QString text;
    bool today = false;
};
UpdatedText UpdatedDateText(const QDateTime &updated, const QDateTime &now);

// The question before an entry or a branch moves under another one:
// Переместить "<source>" в "<target>"?
QString MoveQuestion(const QString &source, const QString &target);

} // namespace ListRules
