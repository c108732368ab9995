/*
 * Watches one folder through inotify for entries that are created, moved in, or have their
 * attributes changed. The constructor opens a non-blocking descriptor and adds the watch.
 * isWatching reports whether both steps succeeded. read drains every queued event into two name
 * lists.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

// What happens to the files of a folder, from inotify.
class FolderEvents {
public:
    explicit FolderEvents(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK)),
          m_watch(inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                    IN_CREATE | IN_MOVED_TO | IN_ATTRIB))
    {
    }
    // Closing the inotify descriptor also drops its watch.
    ~FolderEvents() { ::close(m_fd); }
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }

    // The names that appeared and those whose mode or owner changed, since the
    // last call.
    void read(QStringList &appeared, QStringList &changed)
    {
        // The buffer is aligned so that casting its records to inotify_event is valid.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        // The descriptor is non-blocking, so once the queue is empty read returns -1 and the loop
        // ends instead of waiting.
        while ((n = ::read(m_fd, buffer, sizeof(buffer))) > 0) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // A len of 0 means the event concerns the watched folder itself, which is recorded
                // as an empty name.
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    appeared << name;
                if (event->mask & IN_ATTRIB)
                    changed << name;
                // Each record is a fixed header followed by len bytes of padded name, and the next
                // record starts right after them.
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int m_fd;
    int m_watch;
};
