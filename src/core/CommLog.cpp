#include "CommLog.h"
#include "Globals.h"
#include "SafeFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The communication logs' own settings (SetTraceEnabled, SetCommLogLimit): the logs are one set
// of files for the whole process.
bool g_traceEnabled = false;
qint64 g_commLogLimit = kCommLogDefaultLimit;

// "X.log.4" to "X.log.5", ..., "X.log" to "X.log.1". rename() replaces its target in one step,
// so no file is removed first and a failure leaves every record in one of the files. True
// when the current file was moved away.
bool rotateCommLog(const QString &path)
{
    const auto name = [&path](int n) { return QFile::encodeName(path + u'.' + QString::number(n)); };
    for (int n = kCommLogKeep - 1; n >= 1; --n)
        std::rename(name(n).constData(), name(n + 1).constData()); // a missing one is no error
    return std::rename(QFile::encodeName(path).constData(), name(1).constData()) == 0;
}

// One record as the pieces of its text (Latin-1), written one after the other: a message's
// text goes in as it came, without a copy.
struct Record {
    QByteArrayList pieces;
    qsizetype size = 0;
};

// Records of WriteCommLogDeferred waiting for the end of the turn, by file. Each thread that
// logs keeps its own (the workstation links log on theirs) and writes them at the end of its
// own turn of the event loop.
struct PendingLogs {
    QList<QPair<QString, QList<Record>>> files; // file, records in order
    bool scheduled = false;
    bool retrying = false; // a second try is due for records that found no free descriptor
    qsizetype bytes = 0;
};

PendingLogs &pendingLogs()
{
    thread_local PendingLogs pending;
    return pending;
}

// The object whose thread runs the end-of-turn write of the calling thread's records.
QObject *turnContext()
{
    if (QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        return app;
    thread_local std::unique_ptr<QObject> context(new QObject);
    return context.get();
}

// Appends and rotations of the log files, from every thread, one at a time.
QMutex &fileMutex()
{
    static QMutex mutex; // the log files are the process's: one lock for all of them
    return mutex;
}

// Appends whole records, moving the file aside (rotateCommLog) before a record that would take
// it past the size limit: a record is never split between two files, and one larger than the
// limit gets a file of its own. Plain system calls, and the records that go into one file in
// one write: this runs after every turn in which messages came in.
// Returns the records it could not write because no descriptor was free (the process or the
// system at its limit): those are kept for a later try. Any other failure loses them.
QList<Record> appendToFile(const QString &file, const QList<Record> &records)
{
    QMutexLocker lock(&fileMutex());
    const QByteArray path = QFile::encodeName(file);
    int fd = -1;
    qint64 size = 0;
    const auto open = [&] {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            QDir().mkpath(QFileInfo(file).path()); // the program's directory was taken away
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
        struct stat st;
        size = fd >= 0 && ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
        return fd >= 0;
    };
    QList<const QByteArray *> run; // the pieces of the records for the current file
    const auto flush = [&] {
        writePieces(fd, run);
        run.clear();
    };
    const auto unwritten = [&](qsizetype from) {
        return errno == EMFILE || errno == ENFILE ? records.mid(from) : QList<Record>();
    };
    if (!open())
        return unwritten(0);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record &record = records.at(i);
        if (size > 0 && size + record.size > g_commLogLimit) {
            flush();
            ::close(fd);
            rotateCommLog(file); // when it fails, the record still goes to the current file
            if (!open())
                return unwritten(i);
        }
        for (const QByteArray &piece : record.pieces)
            run.append(&piece);
        size += record.size;
    }
    flush();
    ::close(fd);
    return {};
}

void flushPending(const QString &file);

// Records that found no free descriptor wait, in order, and are tried again a second later (up
// to 16 MiB of them; beyond that they are lost, as a full disk loses them).
void keepForLater(const QString &file, QList<Record> records)
{
    PendingLogs &p = pendingLogs();
    qsizetype size = 0;
    for (const Record &record : std::as_const(records))
        size += record.size;
    if (p.bytes + size > 16 * 1024 * 1024)
        return;
    p.bytes += size;
    auto it = std::find_if(p.files.begin(), p.files.end(), [&](const auto &e) { return e.first == file; });
    if (it == p.files.end())
        p.files.prepend({file, std::move(records)});
    else
        it->second = std::move(records) + it->second;
    if (QCoreApplication::instance() && !p.retrying) {
        p.retrying = true;
        QTimer::singleShot(1000, turnContext(), [] {
            pendingLogs().retrying = false;
            flushPending(QString());
        });
    }
}

// Writes what waits for file (all files when file is empty), of the calling thread.
void flushPending(const QString &file)
{
    PendingLogs &p = pendingLogs();
    QList<QPair<QString, QList<Record>>> later;
    for (qsizetype i = 0; i < p.files.size();) {
        if (!file.isEmpty() && p.files[i].first != file) {
            ++i;
            continue;
        }
        const auto entry = p.files.takeAt(i);
        for (const Record &record : entry.second)
            p.bytes -= record.size;
        QList<Record> left = appendToFile(entry.first, entry.second);
        if (!left.isEmpty())
            later.append({entry.first, std::move(left)});
    }
    for (auto &entry : later)
        keepForLater(entry.first, std::move(entry.second));
}

// The record's text before and after its description (Latin-1).
QByteArray recordHead(const QString &sender, int type, const QString &socket, const QString &receiver,
                      const QDateTime &when)
{
    static const QString crlf = QStringLiteral("\r\n");
    return (QStringLiteral("Sender: ") + sender + crlf + QStringLiteral("Receiver: ") + receiver + crlf
            + QStringLiteral("Type: ") + QString::number(type) + crlf + QStringLiteral("Socket: ") + socket + crlf
            + QStringLiteral("Date / Time: ") + generalDateTime(when) + crlf + QStringLiteral("Description: ") + crlf
            + crlf)
        .toLatin1();
}

const QByteArray &recordTail()
{
    static const QByteArray tail = QByteArray("\r\n") + QByteArray(81, '=') + QByteArray("\r\n");
    return tail;
}

// A description of blanks only writes nothing.
bool blank(const QByteArrayList &pieces)
{
    for (const QByteArray &piece : pieces)
        for (const char c : piece)
            if (!QChar::isSpace(uchar(c)))
                return false;
    return true;
}

void queueRecord(const QString &file, Record record)
{
    PendingLogs &p = pendingLogs();
    p.bytes += record.size;
    auto it = std::find_if(p.files.begin(), p.files.end(), [&](const auto &e) { return e.first == file; });
    if (it == p.files.end())
        p.files.append({file, {std::move(record)}});
    else
        it->second.append(std::move(record));
    if (p.bytes > 4 * 1024 * 1024) {
        flushPending(QString());
        return;
    }
    if (!p.scheduled) {
        p.scheduled = true;
        static const bool atExit = [] {
            qAddPostRoutine(FlushCommLog);
            return true;
        }();
        Q_UNUSED(atExit);
        QTimer::singleShot(0, turnContext(), [] {
            pendingLogs().scheduled = false;
            flushPending(QString());
        });
    }
}

void writeNowOrLater(const QString &file, const QList<Record> &records)
{
    QList<Record> left = appendToFile(file, records);
    if (!left.isEmpty())
        keepForLater(file, std::move(left));
}

} // namespace

void SetCommLogLimit(qint64 maxBytes)
{
    g_commLogLimit = maxBytes > 0 ? maxBytes : kCommLogDefaultLimit;
}

qint64 CommLogLimit()
{
    return g_commLogLimit;
}

QString programDirectory()
{
    // Worked out and made once (again only when XDG_DATA_HOME changes): every log record
    // asks for it. A log write that finds it gone makes it again (appendToFile).
    static QMutex mutex; // any thread logs
    QMutexLocker lock(&mutex);
    static QByteArray env;
    static QString dir;
    const QByteArray now = qgetenv("XDG_DATA_HOME");
    if (dir.isEmpty() || now != env) {
        env = now;
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("relayon"));
        QDir().mkpath(dir);
    }
    return dir;
}

QString commLogFile(int type)
{
    QString name;
    switch (type) {
    case kLogRequest: name = QStringLiteral("Relayon_Request_Log.log"); break;
    case kLogResult: name = QStringLiteral("Relayon_Result_Log.log"); break;
    case kLogError: name = QStringLiteral("Relayon_Error_Log.log"); break;
    default: name = QStringLiteral("Relayon_Log.log"); break;
    }
    return QDir(programDirectory()).filePath(name);
}

QString generalDateTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

QString commLogRecord(const QString &sender, const QString &description, int type, const QString &socket,
                      const QString &receiver, const QDateTime &when)
{
    static const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Sender: ") + sender + crlf + QStringLiteral("Receiver: ") + receiver + crlf
           + QStringLiteral("Type: ") + QString::number(type) + crlf + QStringLiteral("Socket: ") + socket + crlf
           + QStringLiteral("Date / Time: ") + generalDateTime(when) + crlf + QStringLiteral("Description: ") + crlf
           + crlf + description + crlf + QString(81, u'=') + crlf;
}

void WriteCommLog(const QString &sender, const QString &description, int type, const QString &socket,
                  const QString &receiver)
{
    if (description.trimmed().isEmpty())
        return;
    const QByteArray record = commLogRecord(sender, description, type, socket, receiver, QDateTime::currentDateTime()).toLatin1();
    const QString file = commLogFile(type);
    flushPending(file); // the records before it first
    writeNowOrLater(file, {Record{{record}, record.size()}});
}

void WriteCommLogDeferred(const QString &sender, const QString &description, int type, const QString &socket,
                          const QString &receiver)
{
    if (description.trimmed().isEmpty())
        return;
    WriteCommLogDeferred(sender, QByteArrayList{description.toLatin1()}, type, socket, receiver);
}

namespace {

Record pieceRecord(const QString &sender, const QByteArrayList &description, int type, const QString &socket,
                   const QString &receiver)
{
    Record record;
    record.pieces.reserve(description.size() + 2);
    record.pieces << recordHead(sender, type, socket, receiver, QDateTime::currentDateTime());
    record.pieces << description;
    record.pieces << recordTail();
    for (const QByteArray &piece : record.pieces)
        record.size += piece.size();
    return record;
}

} // namespace

void WriteCommLog(const QString &sender, const QByteArrayList &description, int type, const QString &socket,
                  const QString &receiver)
{
    if (blank(description))
        return;
    const QString file = commLogFile(type);
    flushPending(file);
    writeNowOrLater(file, {pieceRecord(sender, description, type, socket, receiver)});
}

void WriteCommLogDeferred(const QString &sender, const QByteArrayList &description, int type, const QString &socket,
                          const QString &receiver)
{
    if (blank(description))
        return;
    Record record = pieceRecord(sender, description, type, socket, receiver);
    const QString file = commLogFile(type);
    if (!QCoreApplication::instance()) {
        flushPending(file);
        writeNowOrLater(file, {record});
        return;
    }
    queueRecord(file, std::move(record));
}

void FlushCommLog()
{
    flushPending(QString());
}

// ---------------------------------------------------------------------------------------

MessageBox &MessageBox::instance()
{
    static MessageBox box; // the message window's lines: every engine writes to the one box
    return box;
}

MessageBox::MessageBox()
{
    m_ring.resize(kMaxLines);
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    connect(m_refresh, &QTimer::timeout, this, &MessageBox::refresh);
    // The box lives on the application's thread whichever thread shows its first line.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    static const bool atExit = [] {
        qAddPostRoutine([] { MessageBox::instance().flushEcho(); });
        return true;
    }();
    Q_UNUSED(atExit);
}

namespace {

constexpr qsizetype kMaxEchoWaiting = 1024 * 1024;

// A piece of a message as one line of the box: cut at the box's limit, with a note of how
// much was left out.
QString boxLine(const QString &source, QStringView prefix, QStringView content, QStringView suffix,
                bool removeLineFeeds)
{
    const qsizetype limit = MessageBox::kMaxLineChars;
    const QStringView shown = content.size() > limit ? content.left(limit) : content;
    QString line;
    line.reserve(source.size() + 1 + prefix.size() + shown.size() + suffix.size() + 48);
    line += source;
    line += u' ';
    line += prefix;
    if (removeLineFeeds) {
        for (const QChar c : shown)
            if (c != QChar(10))
                line += c;
    } else {
        line += shown;
    }
    if (content.size() > limit)
        line += QStringLiteral(" [... ") + QString::number(content.size() - limit) + QStringLiteral(" more characters]");
    line += suffix;
    return line;
}

// One line of the box as one line of standard output. A control character in it (a line feed
// in a file's name, a message's own carriage return) is shown escaped, so that no value of a
// file or a message can start a line of its own in the service's log.
void appendEchoLine(QByteArray &out, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    const auto control = [](char c) { return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f; };
    if (std::none_of(bytes.cbegin(), bytes.cend(), control)) {
        out += bytes;
    } else {
        for (const char c : bytes) {
            if (c == '\n')
                out += "<LF>";
            else if (c == '\r')
                out += "<CR>";
            else if (control(c))
                out += QByteArray("\\x") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '\n';
}

} // namespace

void MessageBox::addLine(QString line, Content content)
{
    const auto drop = [this] {
        Line &oldest = m_ring[size_t(m_first % kMaxLines)];
        m_chars -= oldest.text.size();
        oldest.text = QString();
        ++m_first;
    };
    if (m_end - m_first == quint64(kMaxLines))
        drop();
    Line &slot = m_ring[size_t(m_end % kMaxLines)];
    slot.text = std::move(line);
    slot.content = content;
    m_chars += slot.text.size();
    ++m_end;
    while (m_chars > kMaxChars && m_end - m_first > 1)
        drop();
    if (m_echo && (content == Content::Report || m_echoBodies))
        appendEchoLine(m_echoPending, slot.text);
}

void MessageBox::display(const QString &source, QStringView message, Content content)
{
    if (message.isEmpty())
        return;
    qsizetype echoWaiting = 0;
    {
        QMutexLocker lock(&m_mutex);
        static const QChar cr(13);
        if (!message.contains(cr)) {
            addLine(boxLine(source, {}, message, {}, false), content);
        } else {
            // One line per piece before a carriage return; the piece after the last one is not
            // shown. Every line but the first of an empty box loses its line feeds.
            qsizetype start = 0;
            for (qsizetype end = message.indexOf(cr); end >= 0; end = message.indexOf(cr, start)) {
                const QStringView piece = message.mid(start, end - start);
                start = end + 1;
                const bool removeLineFeeds = m_end != m_first;
                if (piece.contains(QChar(11)))
                    addLine(boxLine(source, u"<VT>", piece.mid(1), u"<CR>", removeLineFeeds), content);
                else if (piece.contains(QChar(28)))
                    addLine(source + u' ' + QStringLiteral("<FS><CR>"), content);
                else
                    addLine(boxLine(source, {}, piece, u"<CR>", removeLineFeeds), content);
            }
        }
        echoWaiting = m_echoPending.size();
    }
    // Standard output goes out with the refresh; a thread that fills it faster than the
    // application's thread takes it (that thread busy) writes it itself.
    if (echoWaiting > kMaxEchoWaiting)
        flushEcho();
    scheduleRefresh();
}

void MessageBox::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        for (quint64 n = m_first; n < m_end; ++n)
            m_ring[size_t(n % kMaxLines)].text = QString();
        m_first = m_end;
        m_chars = 0;
        ++m_clears;
    }
    if (QThread::currentThread() == thread())
        emit cleared();
    scheduleRefresh();
}

QStringList MessageBox::lines() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    out.reserve(qsizetype(m_end - m_first));
    for (quint64 n = m_first; n < m_end; ++n)
        out << m_ring[size_t(n % kMaxLines)].text;
    return out;
}

quint64 MessageBox::first() const
{
    QMutexLocker lock(&m_mutex);
    return m_first;
}

quint64 MessageBox::end() const
{
    QMutexLocker lock(&m_mutex);
    return m_end;
}

quint64 MessageBox::clears() const
{
    QMutexLocker lock(&m_mutex);
    return m_clears;
}

QString MessageBox::line(quint64 sequence) const
{
    QMutexLocker lock(&m_mutex);
    if (sequence < m_first || sequence >= m_end)
        return QString();
    return m_ring[size_t(sequence % kMaxLines)].text;
}

void MessageBox::setEchoToStdout(bool on, bool echoBodies)
{
    QMutexLocker lock(&m_mutex);
    m_echo = on;
    m_echoBodies = echoBodies;
}

void MessageBox::flushEcho()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_mutex);
        bytes.swap(m_echoPending);
    }
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void MessageBox::scheduleRefresh()
{
    // One queued call per refresh, whichever thread added the lines.
    if (m_refreshPending.exchange(true))
        return;
    if (!QCoreApplication::instance()) {
        m_refreshPending = false;
        flushEcho();
        return;
    }
    QMetaObject::invokeMethod(this, [this] {
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - m_lastRefresh;
        m_refresh->start(int(qBound<qint64>(0, qint64(kRefreshMs) - since, qint64(kRefreshMs))));
    }, Qt::QueuedConnection);
}

void MessageBox::refresh()
{
    m_refreshPending = false;
    m_lastRefresh = QDateTime::currentMSecsSinceEpoch();
    flushEcho();
    emit changed();
}

void DisplayMessage(const QString &source, const QString &message)
{
    MessageBox::instance().display(source, message);
}

void DisplayAndLogError(const QString &description)
{
    DisplayMessage(kSourceRelayon, description);
    WriteCommLog(kRelayon, description, kLogError, kRelayon, kRelayon);
}

void DisplayBody(const QString &source, QStringView message)
{
    MessageBox::instance().display(source, message, MessageBox::Content::Body);
}

// ---------------------------------------------------------------------------------------

TraceModel &TraceModel::log()
{
    static TraceModel model(QStringLiteral("Log"));
    return model;
}

TraceModel &TraceModel::error()
{
    static TraceModel model(QStringLiteral("Error Log"));
    return model;
}

void TraceModel::add(const QString &text, int position)
{
    QString line = generalDateTime(QDateTime::currentDateTime()) + u' ' + text;
    if (line.size() > kMaxChars)
        line.truncate(kMaxChars);
    m_chars += line.size();
    // The oldest lines go, at the end away from the new one.
    const bool atTop = position == 0;
    atTop ? m_lines.prepend(std::move(line)) : m_lines.append(std::move(line));
    qsizetype keep = m_lines.size();
    while (keep > kMaxLines || m_chars > kMaxChars) {
        --keep;
        m_chars -= m_lines.at(atTop ? keep : m_lines.size() - 1 - keep).size();
    }
    if (keep < m_lines.size()) {
        if (atTop)
            m_lines.resize(keep);
        else
            m_lines.remove(0, m_lines.size() - keep);
    }
    emit changed();
}

void TraceModel::clear()
{
    m_lines.clear();
    m_chars = 0;
    emit cleared();
}

void TraceLog(const QString &text, int position)
{
    TraceModel::log().add(text, position);
}

void TraceError(const QString &text, int position)
{
    TraceModel::error().add(text, position);
}

bool TraceEnabled()
{
    return g_traceEnabled;
}

void SetTraceEnabled(bool on)
{
    g_traceEnabled = on;
}
