#pragma once
// What the benchmarks share.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "Startup.h"

#include <sqlite3.h>
#include <malloc.h>
#include <unistd.h>

// A line "Name: N kB" of a process's /proc status (this process by default), in KiB; -1 when
// unknown.
inline long procStatusKiB(const char *name, qint64 pid = ::getpid())
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Resident memory of a process in KiB, now and at its peak.
inline long rssKiB(qint64 pid = ::getpid())
{
    return procStatusKiB("VmRSS", pid);
}

inline long peakRssKiB(qint64 pid = ::getpid())
{
    return procStatusKiB("VmHWM", pid);
}

// The peak resident memory of this process in KiB (VmHWM); -1 when unknown.
inline long hwmKiB()
{
    return peakRssKiB();
}

// The memory the embedded hospital's SQLite holds in this process (its page caches and
// prepared statements), in KiB: a hospital's own server keeps it in its own process.
inline long sqliteKiB()
{
    return long(sqlite3_memory_used() / 1024);
}

// A soak's sample: resident memory, what of it the embedded hospital's SQLite holds, and the
// main heap's bytes in use and free (free bytes that grow while those in use do not are the
// heap's holes).
inline QString memorySample()
{
    const long rss = rssKiB(), sqlite = sqliteKiB();
    const struct mallinfo2 heap = mallinfo2();
    return QStringLiteral("rss %1 KiB (SQLite %2 KiB, the rest %3 KiB; the heap %4 KiB in use, %5 KiB free)")
        .arg(rss)
        .arg(sqlite)
        .arg(rss - sqlite)
        .arg(heap.uordblks / 1024)
        .arg(heap.fordblks / 1024);
}

// A soak's verdict: the memory at the end against the memory after its first stretch, as a
// whole and without the embedded hospital's SQLite, judged against a growth of limit percent.
inline QString memoryVerdict(long baselineRss, long baselineSqlite, long endRss, long endSqlite, double limit = 10.0)
{
    const auto change = [limit](long from, long to) {
        const double c = from > 0 ? 100.0 * double(to - from) / double(from) : 0.0;
        return QStringLiteral("%1 KiB -> %2 KiB (%3%4%, %5)")
            .arg(from)
            .arg(to)
            .arg(c >= 0 ? QStringLiteral("+") : QString())
            .arg(c, 0, 'f', 1)
            .arg(c <= limit ? QStringLiteral("within %1%").arg(limit) : QStringLiteral("more than %1% above").arg(limit));
    };
    return QStringLiteral("rss ") + change(baselineRss, endRss) + QStringLiteral("; without SQLite ")
           + change(baselineRss - baselineSqlite, endRss - endSqlite);
}

// A soak's memory: resident memory and the embedded hospital's SQLite's share of it, sampled
// where the soak chooses (inside its passes, where memory peaks); the first sample taken once the
// program is warm is the baseline that the last one is judged against. Of another process (pid)
// only the resident memory is known: its SQLite share reads 0.
struct MemorySoak {
    qint64 pid = ::getpid();
    long warmRss = -1, warmSqlite = -1, lastRss = -1, lastSqlite = -1;

    // Takes a sample; warm makes it the baseline unless one was taken already.
    void sample(bool warm = false)
    {
        lastRss = rssKiB(pid);
        lastSqlite = pid == ::getpid() ? sqliteKiB() : 0;
        if (warm && !warmed()) {
            warmRss = lastRss;
            warmSqlite = lastSqlite;
        }
    }
    bool warmed() const { return warmRss >= 0; }
    // The last sample against the baseline, as a percentage of it.
    double lastPercent() const { return warmRss > 0 ? 100.0 * double(lastRss) / double(warmRss) : 0.0; }
    QString verdict(double limit = 10.0) const { return memoryVerdict(warmRss, warmSqlite, lastRss, lastSqlite, limit); }
};

// The settings, logs and data of a run in a temporary home (kept with BENCH_KEEP set), and
// the time zone read once as relayon's main does. Made before the application object.
struct BenchHome {
    QTemporaryDir dir;
    BenchHome()
    {
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, (dir.path() + u'/' + QLatin1String(v)).toLocal8Bit());
        readTimeZoneOnce();
    }
};
