#pragma once
// The kernel's word on the intake directories (inotify). A file renamed into a directory is
// whole at once: the writer finished it elsewhere. A file created or closed after writing in
// place may be written again: it only starts the wait for the settle time. A directory that
// is deleted or moved away is told at once. Where inotify is not to be had, available() is
// False and the polls watch the directories the portable way.

#include <QHash>
#include <QObject>
#include <QStringList>

class QSocketNotifier;

class DirectoryEvents : public QObject {
    Q_OBJECT
public:
    explicit DirectoryEvents(QObject *parent = nullptr);
    ~DirectoryEvents() override;

    bool available() const { return m_fd >= 0; }
    // Watches the files of these directories, and the presence alone of the others (an empty
    // list stops watching). A directory that is gone is not watched; watch again once it is back.
    void watch(const QStringList &directories, const QStringList &presenceOnly = {});

signals:
    void fileMovedIn(const QString &path); // renamed into the directory: whole
    void fileWritten(const QString &path); // created, or closed after writing: may change again
    void directoryGone(const QString &directory); // deleted, moved away or unmounted
    // Something happened to a file whose name is not valid in the file system's encoding.
    void unnamedChange(const QString &directory);

private:
    void read();
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_watches; // watch descriptor -> directory
};
