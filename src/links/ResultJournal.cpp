/*
 * Keeps the journal of result files whose storage is under way, as one line appended per change to
 * the file and mirrored in the m_open hash. The file is read once, by whichever public call comes
 * first, and then written anew with only the open entries. Every public method calls load() first,
 * so the hash is complete before it is read or changed. finished() counts closed entries and
 * rewrites the file after kRewriteAfter of them.
 */
#include "ResultJournal.h"

#include "CommLog.h"
#include "Errors.h"
#include "SafeFiles.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {
// The file is written anew once this many entries were closed since the last time.
constexpr int kRewriteAfter = 10000;
} // namespace

ResultJournal::ResultJournal(QString path)
    : m_path(std::move(path))
{
}

QString ResultJournal::keyOf(const QString &fileName, const QByteArray &content)
{
    // The key is the hex SHA-1 of the content, a blank and the file name, so the same name with
    // other content is another entry.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()) + u' ' + fileName;
}

void ResultJournal::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            // A line cut short by a stop has no line feed: it is not taken.
            if (line.size() < 4 || !line.endsWith('\n') || line[1] != ' ')
                continue;
            // The key is everything between the blank and the line feed: for "C abc\n" (6 bytes)
            // mid(2, 3) gives "abc".
            const QString key = QString::fromUtf8(line.mid(2, line.size() - 3));
            const char state = line[0];
            // Later lines win: S then C leaves Stored, and D or any other state byte drops the
            // key.
            if (state == Storing || state == Stored)
                m_open.insert(key, state);
            else
                m_open.remove(key);
        }
    }
    // Also runs when the file could not be opened, with whatever entries were read.
    rewrite();
}

void ResultJournal::rewrite()
{
    // The append handle is closed first, so the next append opens the file again by its path.
    m_file.close();
    QByteArray all;
    for (auto it = m_open.cbegin(); it != m_open.cend(); ++it)
        all += it.value() + QByteArray(" ") + it.key().toUtf8() + '\n';
    try {
        writeFileAtomically(m_path, all, IfExists::Replace, true);
    } catch (const FileError &e) {
        TraceError(QStringLiteral("ResultJournal ") + e.description());
    }
    // The count restarts even when the write failed and was only traced.
    m_closedSinceRewrite = 0;
}

void ResultJournal::append(char state, const QString &key)
{
    if (!m_file.isOpen()) {
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            TraceError(QStringLiteral("ResultJournal cannot write ") + m_path + QStringLiteral(": ")
                       + m_file.errorString());
            return;
        }
    }
    // One write of the whole line: a stop leaves the line whole or cut short, never mixed.
    const QByteArray line = state + QByteArray(" ") + key.toUtf8() + '\n';
    // A short write is only traced; the caller has already changed m_open.
    if (m_file.write(line) != line.size())
        TraceError(QStringLiteral("ResultJournal cannot write ") + m_path + QStringLiteral(": ") + m_file.errorString());
}

ResultJournal::State ResultJournal::state(const QString &key)
{
    load();
    // A key that is not open reads as None.
    return State(m_open.value(key, None));
}

void ResultJournal::storing(const QString &key)
{
    load();
    m_open.insert(key, Storing);
    append(Storing, key);
}

void ResultJournal::stored(const QString &key)
{
    load();
    m_open.insert(key, Stored);
    append(Stored, key);
}

void ResultJournal::finished(const QString &key)
{
    load();
    // Finishing a key that is not open writes nothing and is not counted.
    if (!m_open.remove(key))
        return;
    append('D', key);
    if (++m_closedSinceRewrite >= kRewriteAfter)
        rewrite();
}
