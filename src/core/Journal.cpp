#include "Journal.h"

#include "Errors.h"
#include "SafeFiles.h"

#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The file is written anew once this many entries were closed since the last time.
constexpr int kRewriteAfter = 10000;
constexpr char kFinished = 'D';

// One line: the state letter, a blank, the key and the text, each percent-encoded (no blank,
// tab or line break inside), separated by a blank.
QByteArray line(char state, const QString &key, const QString &text)
{
    return state + QByteArray(" ") + QUrl::toPercentEncoding(key) + ' ' + QUrl::toPercentEncoding(text) + '\n';
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Journal::Journal(QString path)
    : m_path(std::move(path))
{
}

Journal::~Journal()
{
    closeFile();
}

void Journal::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Journal::load()
{
    if (m_loaded)
        return;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink())
            throw FileError(QStringLiteral("Cannot read the journal ") + m_path + QStringLiteral(": ")
                            + f.errorString());
    } else {
        const QByteArray all = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw FileError(QStringLiteral("Cannot read the journal ") + m_path + QStringLiteral(": ")
                            + f.errorString());
        m_open.clear();
        const QList<QByteArray> lines = all.split('\n');
        // The piece after the last line feed is a line cut short by a stop: not taken.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &raw = lines[i];
            if (raw.size() < 3 || raw[1] != ' ')
                continue;
            const QList<QByteArray> parts = raw.mid(2).split(' ');
            if (parts.size() != 2)
                continue;
            const QString key = QUrl::fromPercentEncoding(parts[0]);
            if (raw[0] == kFinished)
                m_open.remove(key);
            else
                m_open.insert(key, {key, raw[0], QUrl::fromPercentEncoding(parts[1])});
        }
    }
    m_loaded = true;
    // Written anew without what is finished; when that fails, before the next line instead.
    try {
        rewrite();
    } catch (const FileError &) {
    }
}

void Journal::rewrite()
{
    closeFile();
    m_stale = true;
    QByteArray all;
    for (const Entry &e : std::as_const(m_open))
        all += line(e.state, e.key, e.text);
    // On the disk, and its new name too, before any line is added to it: a line added to a file
    // whose rename a power cut undoes would be lost with it.
    writeFileAtomically(m_path, all, IfExists::Replace, true, FileAccess::Private);
    syncDirectory(QFileInfo(m_path).path());
    m_stale = false;
    m_closedSinceRewrite = 0;
}

void Journal::append(const QByteArray &lines, Sync sync)
{
    if (m_stale)
        rewrite();
    if (m_fd < 0) {
        // Never created here: a file that went away is written anew whole, not begun again with
        // these lines alone.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0 && errno == ENOENT) {
            rewrite();
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        if (m_fd < 0)
            throw FileError(QStringLiteral("Cannot write the journal ") + m_path + QStringLiteral(": ") + systemError());
    }
    const auto fail = [&] {
        const QString why = systemError();
        m_stale = true;
        closeFile();
        throw FileError(QStringLiteral("Cannot write the journal ") + m_path + QStringLiteral(": ") + why);
    };
    // One write: a stop leaves the lines whole or the last one cut short, never mixed.
    if (!writeWhole(m_fd, lines.constData(), lines.size()))
        fail();
    if (sync == Sync::Now && ::fdatasync(m_fd) != 0)
        fail();
}

char Journal::state(const QString &key)
{
    load();
    const auto it = m_open.constFind(key);
    return it == m_open.cend() ? 0 : it->state;
}

QString Journal::text(const QString &key)
{
    load();
    return m_open.value(key).text;
}

void Journal::set(const QList<Entry> &entries, Sync sync)
{
    load();
    QByteArray lines;
    for (const Entry &e : entries)
        lines += line(e.state, e.key, e.text);
    if (lines.isEmpty())
        return;
    append(lines, sync);
    for (const Entry &e : entries)
        m_open.insert(e.key, e);
}

void Journal::finish(const QStringList &keys, Sync sync)
{
    load();
    QByteArray lines;
    for (const QString &key : keys)
        if (m_open.remove(key)) {
            lines += line(kFinished, key, QString());
            ++m_closedSinceRewrite;
        }
    if (lines.isEmpty())
        return;
    append(lines, sync);
    if (m_closedSinceRewrite >= kRewriteAfter) {
        try {
            rewrite();
        } catch (const FileError &) {
            // the lines are written; the file is written anew before the next ones
        }
    }
}

QList<Journal::Entry> Journal::openEntries()
{
    load();
    return m_open.values();
}
