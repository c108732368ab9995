#pragma once

#include "platform/NameValueList.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Rules of the contact import that need no window: how a table's text is read
// and cut into fields, which column feeds which item field, and what item one
// row of the table becomes.
namespace ContactImport {

// The text of a table file: a byte-order mark picks the encoding (UTF-8, UTF-16
// or UTF-32, either byte order) and is not part of the text; without one the
// bytes are read as UTF-8 when they are valid UTF-8, else as Windows-1251.
QString DecodeTableText(const QByteArray &bytes);

// The field separator of a table: the most frequent of TAB, ";" and "," outside
// quoted fields; ties go to "," before ";" before TAB, and a text holding none
// of them uses ",".
QChar DetectSeparator(const QString &text);

// Cuts a table into rows of fields the way CSV files are written. A field that
// begins with a quotation mark is quoted when its closing mark is followed by
// the separator, a line break or the end of the text: separators and line
// breaks inside it belong to it, and two marks in a row inside it are one mark.
// Any other quotation mark is plain text, an opening mark that closes nothing
// properly too, so a stray mark keeps to its own field. Nothing is trimmed. A
// separator at the start of a line gives an empty first field; a separator that
// ends a line gives nothing after it; an empty line is a row without fields. A
// line break at the very end of the text ends the last row and starts none.
QList<QStringList> SplitTable(const QString &text, QChar separator);

// The item fields a column can feed.
enum Role { Kind, Branch, Title, Info1, Info2, EMail, Fqn };
constexpr int kRoleCount = 7;

// The caption of a role, in the role menu and on the column it was given to.
QString RoleCaption(Role role);
// The role menu's entries, top to bottom.
const std::array<Role, kRoleCount> &RoleMenuOrder();

// The column each role reads, -1 while it has none. A column may feed several
// roles; giving a role to a column takes it from the column it had.
struct RoleColumns {
    RoleColumns() { column.fill(-1); }
    std::array<int, kRoleCount> column;
    int operator[](Role role) const { return column[role]; }
    void assign(Role role, int col) { column[role] = col; }
};

// What one row of the table asks to add.
struct ImportItem {
    int kind = 4;
    int branch = -1;
    QString title;
    QString info1;
    QString info2;
    QString email;
    QString fqn;
};

// The branch a row goes to: the branch whose record number the text is, or else
// the first branch whose title is exactly the text, as `branches` (record number
// = title) lists them; `current` when neither is found.
int ResolveBranch(const QString &text, int current, const NameValueList &branches);

// The item of one row of cells (a row may hold fewer cells than the columns);
// none when the row's title, trimmed, is empty. Texts are taken as they stand;
// a kind that is not a whole number is 4.
std::optional<ImportItem> ItemOfRow(const QStringList &cells, const RoleColumns &roles, int current,
                                    const NameValueList &branches);

} // namespace ContactImport
