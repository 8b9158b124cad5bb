#pragma once
// What the program has done since it started, counted where it happens and read by the
// monitoring endpoint (src/monitor/). Every counter is atomic: the workstation links count on
// their own thread, everything else on the application's. Counters only grow; a moment is the
// time of the last such event (milliseconds since the epoch, 0: not yet).
//
// The links' own counters (messages received, "AA" and "AE" sent) and each workstation's state
// are in LinkState. The files waiting in the result and completed directories are what the
// polls (and, for the files they store, the links) know of them, kept up to date where a file
// is learned of and where it is forgotten, so that reading them never touches the disk.

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace metrics {

// Why a result or completion file was set aside into "failed".
enum SetAsideReason {
    kRefused,     // the intake refused its content
    kTooLarge,    // larger than a message may be
    kNotAMessage, // empty, or no HL7 message (no header, not text)
    kNotAFile,    // a link, a directory or another kind of entry, set aside unread
    kSetAsideReasons
};

struct Intake {
    std::atomic<quint64> taken{0};  // files read and handed to the intake (a retried file again)
    std::atomic<quint64> stored{0}; // files whose content is in the database
    std::atomic<quint64> setAside[kSetAsideReasons] = {};
    std::atomic<qint64> lastStored{0};
};

struct Counters {
    Intake results;
    Intake completions;
    std::atomic<quint64> ordersWritten{0}; // order files in the request directory, request marked
    std::atomic<quint64> cancelsSent{0};   // of those, cancel messages (ORC-1 "CA")
    std::atomic<qint64> lastOrder{0};
    std::atomic<quint64> statementsFailed{0}; // statements the database refused or could not run
    std::atomic<quint64> reconnections{0};    // the connection restored after a failure
    // The outcome of the last test of the server (a new connection with the stored
    // parameters): -1 none yet, 0 it did not answer, 1 it answered; and when it ended.
    std::atomic<int> databaseAnswered{-1};
    std::atomic<qint64> databaseTested{0};
};

Counters &counters();

qint64 nowMs();

// The call sites' one-liners.
void fileTaken(bool completion);
void fileStored(bool completion);
void fileSetAside(bool completion, SetAsideReason reason);
void orderWritten(bool cancel);
void statementFailed();
void reconnected();
void serverTested(bool answered);

// The files waiting in a directory: how many, and since when the oldest (milliseconds since
// the epoch: its time when it was first learned of; 0 when none).
enum WaitingIn { kResultDirectory, kCompletedDirectory, kWaitingDirectories };
struct Waiting {
    quint64 files = 0;
    qint64 oldestSince = 0;
};

// A file is there: counted once (its first time kept) until it is forgotten. Seen again, it
// counts as seen by the scan under way.
void fileWaiting(WaitingIn directory, const QString &path, qint64 sinceMs);
// The same, when path lies directly in directoryPath (else nothing); true when it does.
bool fileWaitingIfIn(WaitingIn directory, const QString &directoryPath, const QString &path, qint64 sinceMs);
// The file is taken, set aside or gone.
void fileGone(const QString &path);
// A scan of a directory: waitingScanStart() before it lists the directory, fileWaiting() for
// every file it finds, then waitingScanEnd(), which forgets the files of that directory that
// it did not find, except those learned of since it began (a file the links stored while the
// directory was read).
quint64 waitingScanStart();
void waitingScanEnd(WaitingIn directory, quint64 start);
Waiting waiting(WaitingIn directory);

} // namespace metrics
