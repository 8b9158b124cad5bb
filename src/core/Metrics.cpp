#include "Metrics.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include <map>
#include <mutex>

namespace metrics {

Counters &counters()
{
    static Counters c; // the process's counters as /metrics shows them; every engine adds to them
    return c;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

namespace {

Intake &intake(bool completion)
{
    return completion ? counters().completions : counters().results;
}

// The files waiting, by path, with the times of each directory's files in order (the oldest
// first), guarded by one lock: the polls update them on the application's thread, the links
// on theirs. Every fileWaiting() takes the next mark, so that a scan can tell the files it
// found, and those learned of while it ran, from the ones it did not find.
struct WaitingFile {
    WaitingIn directory;
    qint64 since;
    quint64 mark;
};

struct WaitingFiles {
    std::mutex lock;
    QHash<QString, WaitingFile> files;
    std::map<qint64, quint64> since[kWaitingDirectories]; // time -> how many files
    quint64 count[kWaitingDirectories] = {};
    quint64 mark = 0;

    void add(const QString &path, WaitingIn directory, qint64 time)
    {
        files.insert(path, WaitingFile{directory, time, ++mark});
        ++since[directory][time];
        ++count[directory];
    }
    // Forgets the file of it (which stays valid in files until erased).
    void drop(const WaitingFile &f)
    {
        const auto at = since[f.directory].find(f.since);
        if (at != since[f.directory].end() && --at->second == 0)
            since[f.directory].erase(at);
        --count[f.directory];
    }
};

WaitingFiles &waitingFiles()
{
    static WaitingFiles w;
    return w;
}

} // namespace

void fileTaken(bool completion)
{
    ++intake(completion).taken;
}

void fileStored(bool completion)
{
    Intake &i = intake(completion);
    ++i.stored;
    i.lastStored = nowMs();
}

void fileSetAside(bool completion, SetAsideReason reason)
{
    ++intake(completion).setAside[reason];
}

void orderWritten(bool cancel)
{
    Counters &c = counters();
    ++c.ordersWritten;
    if (cancel)
        ++c.cancelsSent;
    c.lastOrder = nowMs();
}

void statementFailed()
{
    ++counters().statementsFailed;
}

void reconnected()
{
    ++counters().reconnections;
}

void serverTested(bool answered)
{
    Counters &c = counters();
    c.databaseAnswered = answered ? 1 : 0;
    c.databaseTested = nowMs();
}

void fileWaiting(WaitingIn directory, const QString &path, qint64 sinceMs)
{
    WaitingFiles &w = waitingFiles();
    const std::lock_guard guard(w.lock);
    if (const auto it = w.files.find(path); it != w.files.end()) {
        if (it->directory == directory) {
            it->mark = ++w.mark;
            return;
        }
        w.drop(*it);
        w.files.erase(it);
    }
    w.add(path, directory, sinceMs);
}

bool fileWaitingIfIn(WaitingIn directory, const QString &directoryPath, const QString &path, qint64 sinceMs)
{
    if (directoryPath.isEmpty() || QStringView(path).left(path.lastIndexOf(u'/')) != QDir(directoryPath).path())
        return false;
    fileWaiting(directory, path, sinceMs);
    return true;
}

void fileGone(const QString &path)
{
    WaitingFiles &w = waitingFiles();
    const std::lock_guard guard(w.lock);
    if (const auto it = w.files.find(path); it != w.files.end()) {
        w.drop(*it);
        w.files.erase(it);
    }
}

quint64 waitingScanStart()
{
    WaitingFiles &w = waitingFiles();
    const std::lock_guard guard(w.lock);
    return w.mark;
}

void waitingScanEnd(WaitingIn directory, quint64 start)
{
    WaitingFiles &w = waitingFiles();
    const std::lock_guard guard(w.lock);
    for (auto it = w.files.begin(); it != w.files.end();) {
        if (it->directory == directory && it->mark <= start) {
            w.drop(*it);
            it = w.files.erase(it);
        } else {
            ++it;
        }
    }
}

Waiting waiting(WaitingIn directory)
{
    WaitingFiles &w = waitingFiles();
    const std::lock_guard guard(w.lock);
    const auto &since = w.since[directory];
    return {w.count[directory], since.empty() ? 0 : since.begin()->first};
}

} // namespace metrics
