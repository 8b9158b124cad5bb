#pragma once
// The result files of the messages received in one turn of the workstation links, made
// durable together before any of them is acknowledged.
//
// add() writes a message (and CR LF) under a temporary name of the program's pattern
// (".relayon-*.tmp", which the result poll never takes) in the result directory and starts
// its write to the disk. commit() then renames each to its own name ("MMddyyyyHHmmss-" and the
// control id, ".hl7"; a taken name gets "-1", "-2"... and is never replaced), and flushes
// them: on a local disk one syncfs() for the turn's files (each file's write-back then checked
// by itself), elsewhere every file's data (fdatasync) and each directory once (fsync); a
// message longer than a disk block is flushed before its rename. So the disk commits a whole
// turn's files at once, and a file is stored (and may be acknowledged "AA") only when its data
// and its name would survive a power cut. A file that fails a step is removed and reported
// with its reason; the others are not held back by it. A flush that fails is never made again
// (the kernel reports a lost write once, and a second flush would find nothing to report): every
// file it covered, a whole file system's for a syncfs(), a whole directory's names for a
// directory's fsync(), is taken back. From before its first rename until its outcome is settled
// each name is in flight (ResultsInFlight): the result poll leaves it, so that no file it takes
// is taken back after.
//
// Without a result directory, or when it is gone, a file goes to the program's directory.
// Not thread-bound: each thread uses its own batch.

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <sys/types.h>

// The names that a batch has put, or is putting, into a directory and whose flush has not been
// settled yet: such a file may still be taken back (its flush failed, the sender is answered
// "AE" and sends the message again), so a reader of the directory leaves it. A reader turned
// away hears settled() once the batch that held the name has settled (stored, or taken back),
// and looks again. Any thread.
class ResultsInFlight : public QObject {
    Q_OBJECT
public:
    static ResultsInFlight &instance();
    // True while path (as QDir::filePath() makes it) is in flight.
    bool holds(const QString &path);
    // A batch's names: each before it is first tried, all once their outcome is settled.
    void enter(const QString &path);
    void leave(const QStringList &paths);

signals:
    void settled(); // a batch that held a name a reader was turned away from has settled

private:
    QMutex m_lock;
    QSet<QString> m_paths;
    bool m_turnedAway = false;
};

class ResultFileBatch {
public:
    struct Entry {
        bool stored = false; // on the disk under path, data and name flushed
        QString path;        // the final name once stored
        QString error;       // why not, already reported
    };

    ResultFileBatch() = default;
    ~ResultFileBatch(); // an uncommitted batch removes its temporary files
    ResultFileBatch(const ResultFileBatch &) = delete;
    ResultFileBatch &operator=(const ResultFileBatch &) = delete;

    // The message's pieces (Latin-1) are written one after the other, then CR LF. name is
    // made safe as a file name. when names the file. Returns the entry's index.
    int add(const QByteArrayList &message, const QString &name, const QDateTime &when, const QString &resultDir,
            const QString &programDir);
    // Flushes, renames and flushes the directories of every entry added since the last commit.
    void commit();

    const Entry &entry(int index) const { return m_entries[index].result; }
    int size() const { return int(m_entries.size()); }
    bool empty() const { return m_entries.isEmpty(); }
    // Forgets the committed entries (their files stay).
    void clear();

private:
    struct Pending {
        int fd = -1;
        QString temporary;
        QString directory;
        QString base; // the file name without ".hl7"
        qsizetype size = 0;
        dev_t device = 0; // the file system it is on
        Entry result;
        bool committed = false;
    };
    void fail(Pending &p, const QString &why);
    QList<Pending> m_entries;
};

// The error of the last failing system call, as the operator reads it.
QString lastSystemError();
