#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The on-disk form of the settings: "name=value" lines.
namespace SettingsFile {

// Decodes a settings file: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark picks
// that encoding, otherwise UTF-8; lines end with LF, CR or CR LF.
QStringList decode(const QByteArray &bytes);
// UTF-8 with a byte-order mark and an LF after every line, the last one too.
QByteArray encode(const QStringList &lines);

// Reads the file into `lines`; false when it cannot be read.
bool read(const QString &path, QStringList &lines);
// Replaces the file atomically, readable by its owner only from the moment it
// exists (it holds the database password and the login token, or the user's
// conversations). A failed write leaves the old file whole. A path that is a
// symbolic link stays one: the file it leads to is replaced.
bool write(const QString &path, const QStringList &lines);
// Removes the file, or the file a symbolic link leads to, keeping the link;
// true when it is gone, also when there was none.
bool remove(const QString &path);

} // namespace SettingsFile
