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
// conversations). A failed write leaves the old file whole.
bool write(const QString &path, const QStringList &lines);

} // namespace SettingsFile
