#include "CommLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Records of WriteCommLogDeferred waiting for the end of the turn, by file.
struct PendingLogs {
    QList<QPair<QString, QByteArrayList>> files; // file, records in order
    bool scheduled = false;
    qsizetype bytes = 0;
};

PendingLogs &pendingLogs()
{
    static PendingLogs pending;
    return pending;
}

// Appends whole records, moving the file aside (rotateCommLog) before a record that would take
// it past the size limit: a record is never split between two files, and one larger than the
// limit gets a file of its own. Plain system calls, and the records that go into one file in
// one write: this runs after every turn in which messages came in.
void appendToFile(const QString &file, const QByteArrayList &records)
{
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
    QByteArray run; // the records for the current file
    const auto flush = [&] {
        for (qsizetype done = 0; done < run.size();) {
            const ssize_t n = ::write(fd, run.constData() + done, size_t(run.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // nowhere to report a log that cannot be written but the log itself
            done += n;
        }
        run.clear();
    };
    if (!open())
        return;
    for (const QByteArray &record : records) {
        if (size > 0 && size + record.size() > g_commLogLimit) {
            flush();
            ::close(fd);
            rotateCommLog(file); // when it fails, the record still goes to the current file
            if (!open())
                return;
        }
        run += record;
        size += record.size();
    }
    flush();
    ::close(fd);
}

// Writes what waits for file (all files when file is empty).
void flushPending(const QString &file)
{
    PendingLogs &p = pendingLogs();
    for (qsizetype i = 0; i < p.files.size();) {
        if (!file.isEmpty() && p.files[i].first != file) {
            ++i;
            continue;
        }
        const auto entry = p.files.takeAt(i);
        for (const QByteArray &record : entry.second)
            p.bytes -= record.size();
        appendToFile(entry.first, entry.second);
    }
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
    const QString record = commLogRecord(sender, description, type, socket, receiver, QDateTime::currentDateTime());
    const QString file = commLogFile(type);
    flushPending(file); // the records before it first
    appendToFile(file, {record.toLatin1()});
}

void WriteCommLogDeferred(const QString &sender, const QString &description, int type, const QString &socket,
                          const QString &receiver)
{
    if (description.trimmed().isEmpty())
        return;
    if (!QCoreApplication::instance()) {
        WriteCommLog(sender, description, type, socket, receiver);
        return;
    }
    const QByteArray record =
        commLogRecord(sender, description, type, socket, receiver, QDateTime::currentDateTime()).toLatin1();
    const QString file = commLogFile(type);
    PendingLogs &p = pendingLogs();
    auto it = std::find_if(p.files.begin(), p.files.end(), [&](const auto &e) { return e.first == file; });
    if (it == p.files.end())
        p.files.append({file, {record}});
    else
        it->second.append(record);
    p.bytes += record.size();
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
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            pendingLogs().scheduled = false;
            flushPending(QString());
        });
    }
}

void FlushCommLog()
{
    flushPending(QString());
}

// ---------------------------------------------------------------------------------------

MessageBox &MessageBox::instance()
{
    static MessageBox box;
    return box;
}

void MessageBox::addLine(const QString &line)
{
    m_lines.append(line);
    if (m_lines.size() > kMaxLines)
        m_lines.remove(0, m_lines.size() - kMaxLines);
    if (m_echo) {
        const QByteArray bytes = line.toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    emit lineAdded(line);
}

void MessageBox::display(const QString &source, const QString &message)
{
    if (message.isEmpty())
        return;
    const QStringList pieces = message.split(QChar(13));
    if (pieces.size() == 1) {
        addLine(source + u' ' + message);
        return;
    }
    // The piece after the last carriage return is not shown.
    QStringList rewritten;
    rewritten.reserve(pieces.size() - 1);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        if (piece.contains(QChar(11)))
            rewritten << QStringLiteral("<VT>") + piece.mid(1) + QStringLiteral("<CR>");
        else if (piece.contains(QChar(28)))
            rewritten << QStringLiteral("<FS><CR>");
        else
            rewritten << piece + QStringLiteral("<CR>");
    }
    for (QString piece : rewritten) {
        // Every line but the first of an empty box loses its line feeds.
        if (!m_lines.isEmpty())
            piece.remove(QChar(10));
        addLine(source + u' ' + piece);
    }
}

void MessageBox::clear()
{
    m_lines.clear();
    emit cleared();
}

void DisplayMessage(const QString &source, const QString &message)
{
    MessageBox::instance().display(source, message);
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
