/*
 * Wraps a non-blocking inotify descriptor that a QSocketNotifier watches for reads. watch()
 * replaces every watch, and read() drains the queue, maps each event's watch descriptor back to
 * its directory and emits one signal per file event or lost directory. When inotify_init1 fails,
 * no notifier is made and watch() does nothing.
 */
#include "DirectoryEvents.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

DirectoryEvents::DirectoryEvents(QObject *parent)
    : QObject(parent)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryEvents::read);
}

DirectoryEvents::~DirectoryEvents()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void DirectoryEvents::watch(const QStringList &directories, const QStringList &presenceOnly)
{
    if (m_fd < 0)
        return;
    // Every earlier watch is removed first, so each call replaces the whole set.
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it)
        ::inotify_rm_watch(m_fd, it.key());
    m_watches.clear();
    constexpr uint32_t presence = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    const auto add = [&](const QString &dir, uint32_t mask) {
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), mask);
        if (wd >= 0)
            m_watches.insert(wd, dir); // one directory watched twice shares its descriptor
    };
    // A directory in both lists is skipped here and gets only the full mask in the next loop.
    for (const QString &dir : presenceOnly)
        if (!directories.contains(dir))
            add(dir, presence);
    for (const QString &dir : directories)
        add(dir, IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | presence);
}

void DirectoryEvents::read()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return; // EAGAIN: all read
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(buffer + at);
            // Each record is the fixed header followed by len bytes of padded name, so the next
            // record starts right after it.
            at += ssize_t(sizeof(struct inotify_event) + e->len);
            const auto dir = m_watches.constFind(e->wd);
            if (dir == m_watches.cend())
                continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                const QString gone = *dir;
                // After IN_MOVE_SELF the entry is kept, because the watch follows the moved
                // directory until IN_IGNORED arrives; the directory is still reported as gone.
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT))
                    m_watches.remove(e->wd);
                emit directoryGone(gone);
                continue;
            }
            if (e->len == 0 || (e->mask & IN_ISDIR))
                continue;
            const QByteArray name(e->name); // NUL-padded
            const QString decoded = QFile::decodeName(name);
            // A name that does not survive a round trip through the file-name encoding could not
            // be opened by its decoded path, so only its directory is reported.
            if (QFile::encodeName(decoded) != name) {
                emit unnamedChange(*dir);
                continue;
            }
            const QString path = QDir(*dir).filePath(decoded);
            if (e->mask & IN_MOVED_TO)
                emit fileMovedIn(path);
            else if (e->mask & (IN_CLOSE_WRITE | IN_CREATE))
                emit fileWritten(path);
        }
    }
}
