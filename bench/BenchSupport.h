#pragma once
// What the benchmarks share.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// Resident memory of a process (this one by default) in KiB, from /proc; -1 when unknown.
inline long rssKiB(qint64 pid = ::getpid())
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A soak's verdict: the memory at the end against the memory after its first stretch.
inline QString memoryVerdict(long baselineKiB, long endKiB)
{
    const double change = baselineKiB > 0 ? 100.0 * double(endKiB - baselineKiB) / double(baselineKiB) : 0.0;
    return QStringLiteral("rss %1 KiB -> %2 KiB (%3%4%), %5")
        .arg(baselineKiB)
        .arg(endKiB)
        .arg(change >= 0 ? QStringLiteral("+") : QString())
        .arg(change, 0, 'f', 1)
        .arg(change <= 10.0 ? QStringLiteral("within 10%") : QStringLiteral("MORE THAN 10% ABOVE"));
}
