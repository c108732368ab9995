#pragma once

#include <QByteArray>
#include <QString>

class TMyKind;

namespace db {
class Connection;
}

// The kinds editor's statements on the server. Each runs at once on the given
// connection (a background call's own) and fails as the connection fails; the
// server refuses (no administrator, a kind still in use) with an error that
// says why.
namespace KindStatements {

// "CALL kinds_add(:uid,:pid,:name);": the new kind's record number, or -1 when
// the server added nothing.
int add(db::Connection &connection, int uid, const QString &pid, const QString &name);
// "CALL kinds_delete(:uid,:pid,:rec_no);": answers nothing.
void remove(db::Connection &connection, int uid, const QString &pid, int rec_no);
// Saves the kind's title and flags, and `iconPng` as its icon unless empty.
// False when the server answered without the kind's number.
bool edit(db::Connection &connection, int uid, const QString &pid, const TMyKind &kind,
          const QByteArray &iconPng);

} // namespace KindStatements
