/*
 * Turns strace output into an indexed list of calls and answers ordering questions about it, so a
 * test can check that a file was durable before the program vouched for it. Trace::parse rejoins
 * calls that strace split across lines, one per thread. For each call it keeps the name, the
 * result, the path of a leading descriptor and, for the rename, link, open and unlink families,
 * the named paths made absolute. The queries scan by index over half-open windows. unflushedBefore
 * combines lastWrite, dataFlush and entryFlush for each rename, up to a promise index that the
 * caller picks.
 */
#include "SyscallTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace syscalltrace {

namespace {

// tracedCalls asks strace to record these names, and the queries use them to recognise writes and
// renames, so a name added here is both traced and matched.
const QStringList kWrites{QStringLiteral("write"), QStringLiteral("pwrite64"), QStringLiteral("writev"),
                          QStringLiteral("pwritev"), QStringLiteral("pwritev2")};
const QStringList kRenames{QStringLiteral("rename"), QStringLiteral("renameat"), QStringLiteral("renameat2")};

// A C string as strace prints it, without its quotes and escapes.
QString unquote(const QString &quoted)
{
    // Decoding works on bytes because strace's escapes stand for bytes. For example, "\101"
    // appends byte 65 ('A'), and only the finished byte array is read as UTF-8.
    QByteArray out;
    const QByteArray in = quoted.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // A backslash that ends the string has nothing to escape, so it is kept as it is.
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        const char c = in[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'x':
            // \x takes exactly the two characters after it as hex, and i skips past them.
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            break;
        default:
            // An octal escape takes at most three digits. With "\0123", n stops at 3, "012" gives
            // byte 10, and i lands so that the next pass reads '3' as a literal.
            if (c >= '0' && c <= '7') {
                qsizetype n = 1;
                while (n < 3 && i + n < in.size() && in[i + n] >= '0' && in[i + n] <= '7')
                    ++n;
                out += char(in.mid(i, n).toInt(nullptr, 8));
                i += n - 1;
            } else {
                out += c;
            }
        }
    }
    return QString::fromUtf8(out);
}

// The quoted strings of an argument list and the descriptor paths (<...>) that follow a
// descriptor or AT_FDCWD, in order.
struct Arguments {
    QStringList strings;
    QStringList descriptors; // the path of each descriptor argument, in order
};

Arguments scan(const QString &args)
{
    Arguments a;
    // The first alternative is a quoted string, escapes included, and global matching consumes it
    // whole. A '<' inside a name is therefore never read as a descriptor path. A descriptor counts
    // only at the start of an argument.
    static const QRegularExpression token(QStringLiteral(R"re("((?:[^"\\]|\\.)*)"|(?:^|[ (,])(?:-?\d+|AT_FDCWD)<([^>]*)>)re"));
    for (auto it = token.globalMatch(args); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 1 has a start only when the quoted-string alternative matched; otherwise group 2
        // holds the descriptor's path.
        if (m.capturedStart(1) >= 0)
            a.strings << unquote(m.captured(1));
        else
            a.descriptors << m.captured(2);
    }
    return a;
}

QString resolve(const QString &directory, const QString &name)
{
    // Plain rename, link and unlink pass no directory. Their relative names stay relative, only
    // cleaned.
    if (name.startsWith(u'/') || directory.isEmpty())
        return QDir::cleanPath(name);
    return QDir::cleanPath(directory + u'/' + name);
}

bool same(const QString &a, const QString &b)
{
    // Paths are compared as text after cleaning. Symbolic links are not followed.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

QStringList tracedCalls()
{
    return QStringList{QStringLiteral("openat"),  QStringLiteral("fdatasync"), QStringLiteral("fsync"),
                       QStringLiteral("syncfs"),  QStringLiteral("sync_file_range"), QStringLiteral("unlink"),
                       QStringLiteral("unlinkat"), QStringLiteral("link"), QStringLiteral("sendto"),
                       QStringLiteral("sendmsg")}
        + kWrites + kRenames;
}

QStringList straceArguments(const QString &output, const QString &program, const QStringList &args,
                            const QStringList &environment)
{
    // -f follows children and threads and prefixes each line with the thread's id. -y prints a
    // descriptor's path in <...>. -s 64 cuts longer strings, so a longer path is recorded cut.
    // --seccomp-bpf stops the process only at the traced calls.
    QStringList a{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"),
                  QStringLiteral("64"), QStringLiteral("--seccomp-bpf"), QStringLiteral("-e"),
                  QStringLiteral("trace=") + tracedCalls().join(u','), QStringLiteral("-o"), output};
    // -E sets each NAME=value for the traced program alone.
    for (const QString &variable : environment)
        a << QStringLiteral("-E") << variable;
    return a << QStringLiteral("--") << program << args;
}

Trace Trace::parse(const QByteArray &text)
{
    Trace trace;
    // Keyed by the id at the start of each line, so calls that different threads have in progress
    // do not mix.
    QHash<int, QString> unfinished; // by thread: the start of a call that another line ends
    static const QRegularExpression head(QStringLiteral(R"(^(\d+)\s+(.*)$)"));
    static const QRegularExpression resumed(QStringLiteral(R"(^<\.\.\. (\w+) resumed>(.*)$)"));
    static const QRegularExpression ends(QStringLiteral(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+)(.*)$)"));
    for (const QByteArray &raw : text.split('\n')) {
        const QRegularExpressionMatch h = head.match(QString::fromUtf8(raw));
        if (!h.hasMatch())
            continue;
        const int pid = h.captured(1).toInt();
        QString rest = h.captured(2);
        // Lines starting with "---" (signals) and "+++" (exits) are not calls.
        if (rest.startsWith(QLatin1String("---")) || rest.startsWith(QLatin1String("+++")))
            continue;
        if (rest.endsWith(QLatin1String(" <unfinished ...>"))) {
            // 17 is the length of " <unfinished ...>", which is dropped so the resumed tail can
            // follow directly.
            unfinished.insert(pid, rest.chopped(17));
            continue;
        }
        if (const QRegularExpressionMatch r = resumed.match(rest); r.hasMatch())
            rest = unfinished.take(pid) + r.captured(2);
        const QRegularExpressionMatch m = ends.match(rest);
        if (!m.hasMatch())
            continue;
        Call call;
        // The index equals the call's position in m_calls, so a Call's index can be passed
        // straight to at() and to the queries.
        call.index = trace.m_calls.size();
        call.pid = pid;
        call.name = m.captured(1);
        call.result = m.captured(3).toLong();
        call.line = rest;
        const Arguments args = scan(m.captured(2));
        static const QRegularExpression firstIsDescriptor(QStringLiteral(R"(^-?\d+<)"));
        // Only a numeric descriptor counts. openat(AT_FDCWD<...>, ...) leaves fdPath empty, while
        // write(3</f>, ...) sets it to /f.
        if (firstIsDescriptor.match(m.captured(2)).hasMatch() && !args.descriptors.isEmpty())
            call.fdPath = args.descriptors.first();
        if (call.name == u"rename" || call.name == u"link") {
            for (const QString &s : args.strings.mid(0, 2))
                call.paths << resolve(QString(), s);
        } else if (call.name == u"renameat" || call.name == u"renameat2") {
            // For renameat, the i-th directory descriptor belongs to the i-th string. A missing
            // descriptor gives an empty directory, and the name is only cleaned.
            for (int i = 0; i < 2 && i < args.strings.size(); ++i)
                call.paths << resolve(args.descriptors.value(i), args.strings[i]);
        } else if (call.name == u"openat" || call.name == u"unlinkat") {
            if (!args.strings.isEmpty())
                call.paths << resolve(args.descriptors.value(0), args.strings.first());
        } else if (call.name == u"unlink") {
            if (!args.strings.isEmpty())
                call.paths << resolve(QString(), args.strings.first());
        }
        trace.m_calls << call;
    }
    return trace;
}

Trace Trace::read(const QString &file)
{
    QFile f(file);
    // An unreadable file yields an empty trace rather than an error.
    return parse(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

qsizetype Trace::find(const std::function<bool(const Call &)> &matches, qsizetype from, qsizetype to) const
{
    // A negative to means the end; a larger one is clamped to the size.
    const qsizetype end = to < 0 ? m_calls.size() : std::min(to, m_calls.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i)
        if (matches(m_calls[i]))
            return i;
    return -1;
}

qsizetype Trace::findLast(const std::function<bool(const Call &)> &matches, qsizetype before) const
{
    // A before of 0 or less searches nothing and returns -1.
    for (qsizetype i = std::min(before, m_calls.size()) - 1; i >= 0; --i)
        if (matches(m_calls[i]))
            return i;
    return -1;
}

QList<qsizetype> Trace::renamesInto(const QString &directory, const QString &pattern) const
{
    // The converted pattern is anchored, so it must match the whole file name of the target.
    const QRegularExpression name(QRegularExpression::wildcardToRegularExpression(pattern));
    QList<qsizetype> found;
    for (const Call &c : m_calls)
        if (kRenames.contains(c.name) && c.result == 0 && c.paths.size() == 2
            && same(QFileInfo(c.paths[1]).path(), directory) && name.match(QFileInfo(c.paths[1]).fileName()).hasMatch())
            found << c.index;
    return found;
}

qsizetype Trace::lastWrite(const QString &path, qsizetype before) const
{
    // A write is tied to a file only through its descriptor's path. A zero-byte write (result 0)
    // still counts.
    return findLast([&](const Call &c) { return kWrites.contains(c.name) && c.result >= 0 && same(c.fdPath, path); },
                    before);
}

qsizetype Trace::dataFlush(const QString &path, qsizetype from, qsizetype to) const
{
    return find(
        [&](const Call &c) {
            // syncfs counts whatever its descriptor, since it flushes the whole file system.
            return c.result == 0
                   && (c.name == u"syncfs" || ((c.name == u"fdatasync" || c.name == u"fsync") && same(c.fdPath, path)));
        },
        from, to);
}

qsizetype Trace::entryFlush(const QString &directory, qsizetype from, qsizetype to) const
{
    return find(
        [&](const Call &c) { return c.result == 0 && (c.name == u"syncfs" || (c.name == u"fsync" && same(c.fdPath, directory))); },
        from, to);
}

bool writesUnder(const Call &call, const QString &directory)
{
    // The added '/' keeps "/a/bc" from counting as under "/a/b".
    return kWrites.contains(call.name) && call.result >= 0
           && QDir::cleanPath(call.fdPath).startsWith(QDir::cleanPath(directory) + u'/');
}

QStringList unflushedBefore(const Trace &trace, const QList<qsizetype> &renames,
                            const std::function<qsizetype(qsizetype rename)> &promiseAfter)
{
    QStringList problems;
    for (const qsizetype r : renames) {
        const Call &rename = trace.at(r);
        const qsizetype promise = promiseAfter(r);
        // No promise after this rename means nothing to check for it.
        if (promise < 0)
            continue;
        const QString &from = rename.paths.value(0);
        const QString &to = rename.paths.value(1);
        const qsizetype written = trace.lastWrite(from, r);
        if (written < 0)
            problems << QStringLiteral("%1: no write of %2 seen before it was renamed").arg(to, from);
        else if (trace.dataFlush(from, written + 1, r) < 0)
            problems << QStringLiteral("%1: its data was not flushed between its last write (call %2) and its rename "
                                       "(call %3)")
                            .arg(to).arg(written).arg(r);
        // The entry flush must come after the rename and before the promise call itself.
        if (trace.entryFlush(QFileInfo(to).path(), r + 1, promise) < 0)
            problems << QStringLiteral("%1: its directory entry was not flushed between its rename (call %2) and "
                                       "the promise (call %3: %4)")
                            .arg(to).arg(r).arg(promise).arg(trace.at(promise).line.left(120));
    }
    return problems;
}

} // namespace syscalltrace
