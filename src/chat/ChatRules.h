#pragma once

#include <QDateTime>
#include <QString>

// The chat window's rules that need no window: when to poll, what a row is,
// what may be sent, where a download goes and how a message's time reads.
namespace ChatRules {

// The poll timer ticks often; a fetch is due only once 6 whole minutes lie
// between the last fetch's start and now (either way round, so a clock set back
// does not stop the polling for good).
constexpr int kPollMinutes = 6;
bool PollDue(const QDateTime &lastFetch, const QDateTime &now);

// The first fetch of a window asks for the last year of the conversation: the
// same local time twelve calendar months back, the day cut to the month's length.
QDateTime FirstFetchFrom(const QDateTime &now);

// Server file names are 32 characters. A row whose name has at least that many
// is a file message; only a name of exactly 32 can be downloaded.
constexpr int kServerNameLength = 32;
bool IsFileMessage(const QString &fn);
bool CanDownload(const QString &fn);

// Files and pictures travel as one blob of 1 to 0x9FFFFF bytes.
constexpr qint64 kMaxFileSize = 10485759;
bool SizeAllowed(qint64 size);

// The name a sent file is announced with: its path without the folders.
QString SentFileName(const QString &path);
// The name a pasted picture is announced with: the server's name for it + ".png".
QString PictureName(const QString &fn);

// The text a send takes from the input: outer blanks and line breaks go, inner
// ones stay. Empty means there is nothing to send.
QString TextToSend(const QString &input);

// Where a download of a message goes in the chat files folder: the base name of
// the display name the sender chose, so a name like "../../.bashrc" cannot leave
// the folder. Empty when no usable name is left ("", "." or "..").
QString DownloadPath(const QString &storeDir, const QString &displayName);
// The base name proposed when saving a message's file elsewhere.
QString DownloadBaseName(const QString &displayName);

// The time painted on a text bubble: day without a leading zero, two-digit month,
// 24-hour time with seconds ("5-03 14:07:09").
QString BubbleTime(const QDateTime &dt);

} // namespace ChatRules
