#include "Journal.h"

#include "CommLog.h"
#include "Errors.h"
#include "SafeFiles.h"

#include <QUrl>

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

} // namespace

Journal::Journal(QString path)
    : m_path(std::move(path))
{
}

void Journal::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray raw = f.readLine();
            // A line cut short by a stop has no line feed: it is not taken.
            if (raw.size() < 4 || !raw.endsWith('\n') || raw[1] != ' ')
                continue;
            const QList<QByteArray> parts = raw.mid(2, raw.size() - 3).split(' ');
            if (parts.size() != 2)
                continue;
            const QString key = QUrl::fromPercentEncoding(parts[0]);
            if (raw[0] == kFinished)
                m_open.remove(key);
            else
                m_open.insert(key, {key, raw[0], QUrl::fromPercentEncoding(parts[1])});
        }
    }
    rewrite();
}

void Journal::rewrite()
{
    m_file.close();
    QByteArray all;
    for (const Entry &e : std::as_const(m_open))
        all += line(e.state, e.key, e.text);
    try {
        writeFileAtomically(m_path, all, IfExists::Replace, true);
    } catch (const FileError &e) {
        TraceError(QStringLiteral("Journal ") + e.description());
    }
    m_closedSinceRewrite = 0;
}

void Journal::append(const QByteArray &lines)
{
    if (!m_file.isOpen()) {
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            TraceError(QStringLiteral("Journal cannot write ") + m_path + QStringLiteral(": ") + m_file.errorString());
            return;
        }
    }
    // One write: a stop leaves the lines whole or the last one cut short, never mixed.
    if (m_file.write(lines) != lines.size())
        TraceError(QStringLiteral("Journal cannot write ") + m_path + QStringLiteral(": ") + m_file.errorString());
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

void Journal::set(const QList<Entry> &entries)
{
    load();
    QByteArray lines;
    for (const Entry &e : entries) {
        m_open.insert(e.key, e);
        lines += line(e.state, e.key, e.text);
    }
    if (!lines.isEmpty())
        append(lines);
}

void Journal::finish(const QStringList &keys)
{
    load();
    QByteArray lines;
    for (const QString &key : keys)
        if (m_open.remove(key)) {
            lines += line(kFinished, key, QString());
            ++m_closedSinceRewrite;
        }
    if (!lines.isEmpty())
        append(lines);
    if (m_closedSinceRewrite >= kRewriteAfter)
        rewrite();
}

QList<Journal::Entry> Journal::openEntries()
{
    load();
    return m_open.values();
}
