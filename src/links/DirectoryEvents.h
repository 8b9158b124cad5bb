#pragma once
// The kernel's word on the files of the result and completed directories (inotify): a file
// closed after writing, or moved in, is complete and may be taken at once; a file only
// created is still being written and waits for the stability rule. Where inotify is not to be
// had, available() is False and the polls watch the directories the portable way.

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
    // Watches exactly these directories (an empty list stops watching).
    void watch(const QStringList &directories);

signals:
    void fileComplete(const QString &path); // closed after writing, or moved in
    void fileCreated(const QString &path);  // created: may still be written to

private:
    void read();
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_watches; // watch descriptor -> directory
};
