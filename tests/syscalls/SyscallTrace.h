#pragma once
// The system calls of a real run of the program, as strace saw them: what a power cut would
// have found on the disk at each moment can be read from them. A promise the program makes
// (an order marked as sent, an acknowledgement) is sound only when the files it vouches for
// were flushed, data and directory entry, before it.
//
// Run the program under strace with straceArguments(), read the output with Trace::read(),
// then look for what must come before a promise with the queries, or check a set of placed
// files at once with unflushedBefore().

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace syscalltrace {

// The calls a trace records (files written, flushed, renamed; sockets written).
QStringList tracedCalls();

// The arguments of strace that run program (with args, and variables set for it alone as
// NAME=value) and write the trace to output: every thread, descriptors with their paths.
QStringList straceArguments(const QString &output, const QString &program, const QStringList &args,
                            const QStringList &environment = {});

struct Call {
    qsizetype index = 0;
    int pid = 0;
    QString name;      // "fdatasync", "renameat2", ...
    QString fdPath;    // the path of its first argument when that is a descriptor (strace -y)
    QStringList paths; // the file names it names: a rename's source and target, made absolute
    long result = 0;   // -1 when it failed
    QString line;      // as strace wrote it (an interrupted call put together)
};

class Trace {
public:
    static Trace parse(const QByteArray &text);
    static Trace read(const QString &file);

    const QList<Call> &calls() const { return m_calls; }
    const Call &at(qsizetype index) const { return m_calls.at(index); }

    // The first call at or after from (up to, not including, to; -1: the end) for which
    // matches is true, or -1.
    qsizetype find(const std::function<bool(const Call &)> &matches, qsizetype from = 0, qsizetype to = -1) const;
    // The last call before `before` for which matches is true, or -1.
    qsizetype findLast(const std::function<bool(const Call &)> &matches, qsizetype before) const;

    // The renames (rename, renameat, renameat2) whose target lies in directory and whose name
    // matches the shell pattern.
    QList<qsizetype> renamesInto(const QString &directory, const QString &pattern = QStringLiteral("*")) const;
    // The last successful write of data to path before `before`, or -1.
    qsizetype lastWrite(const QString &path, qsizetype before) const;
    // The first successful flush in [from, to) that puts path's data on the disk: fdatasync
    // or fsync of it, or a syncfs(), which flushes every file of its file system (the tests
    // keep their files on one). -1 when there is none.
    qsizetype dataFlush(const QString &path, qsizetype from, qsizetype to) const;
    // The same for the entries of a directory: fsync of it, or a syncfs().
    qsizetype entryFlush(const QString &directory, qsizetype from, qsizetype to) const;

private:
    QList<Call> m_calls;
};

// The write calls (write, pwrite64, ...) that change a file under directory.
bool writesUnder(const Call &call, const QString &directory);

// For each rename, a text naming what was not on the disk before the promise that
// promiseAfter(rename) gives (the index of the call that makes it, -1 when none follows): the
// file's data (written since its last write, before the rename) or its directory entry (after
// the rename). Empty when every placed file was durable before its promise.
QStringList unflushedBefore(const Trace &trace, const QList<qsizetype> &renames,
                            const std::function<qsizetype(qsizetype rename)> &promiseAfter);

} // namespace syscalltrace
