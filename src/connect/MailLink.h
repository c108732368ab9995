#pragma once

#include <QString>
#include <QUrl>

// The link that hands a directory entry's e-mail address to the mail program.
namespace MailLink {

// A mailto: link holding the address alone, percent-encoded as the link's path.
// The address comes from the directory, typed by whoever edited it: one that
// could add headers, a body or an attachment to the link ("?", "&", "#", a line
// break) or that is no address at all (no "@") gives an empty link, and `why`
// says what was wrong with it.
QUrl FromAddress(const QString &email, QString *why = nullptr);

} // namespace MailLink
