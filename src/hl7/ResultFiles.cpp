#include "ResultFiles.h"

#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHl7 = QStringLiteral(".hl7");

// The size a disk writes in one piece.
constexpr qsizetype kOneBlock = 4096;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Renames from to dir/base + ".hl7", or the first free "-n" variant; never replaces a file.
// Each name is in flight (and listed in entered) before it is tried. Returns the name taken,
// or an empty text with errno set.
QString placeUnderFreeName(const QString &from, const QString &dir, const QString &base, QStringList &entered)
{
    const QByteArray source = encoded(from);
    for (int n = 0; n < 100000; ++n) {
        const QString path = QDir(dir).filePath(n == 0 ? base + kHl7 : base + u'-' + QString::number(n) + kHl7);
        const QByteArray target = encoded(path);
        ResultsInFlight::instance().enter(path);
        entered << path;
        int rc = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link never replaces either.
            rc = ::link(source.constData(), target.constData());
            if (rc == 0)
                ::unlink(source.constData());
        }
        if (rc == 0)
            return path;
        if (errno != EEXIST)
            return QString();
    }
    errno = EEXIST;
    return QString();
}

} // namespace

ResultsInFlight &ResultsInFlight::instance()
{
    // One for the process, the links' thread's and the application's; never destroyed, so that
    // no thread meets it gone at the end.
    static ResultsInFlight *registry = new ResultsInFlight;
    return *registry;
}

bool ResultsInFlight::holds(const QString &path)
{
    QMutexLocker lock(&m_lock);
    if (!m_paths.contains(path))
        return false;
    m_turnedAway = true;
    return true;
}

void ResultsInFlight::enter(const QString &path)
{
    QMutexLocker lock(&m_lock);
    m_paths.insert(path);
}

void ResultsInFlight::leave(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    bool tell = false;
    {
        QMutexLocker lock(&m_lock);
        for (const QString &path : paths)
            m_paths.remove(path);
        tell = std::exchange(m_turnedAway, false);
    }
    if (tell)
        emit settled();
}

QString lastSystemError()
{
    char buffer[256];
    const int saved = errno;
    // The GNU strerror_r returns its text (thread-safe, unlike strerror).
    const char *text = ::strerror_r(saved, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

ResultFileBatch::~ResultFileBatch()
{
    for (Pending &p : m_entries) {
        if (p.fd >= 0)
            ::close(p.fd);
        if (!p.committed && !p.temporary.isEmpty())
            ::unlink(encoded(p.temporary).constData());
    }
}

void ResultFileBatch::fail(Pending &p, const QString &why)
{
    if (p.fd >= 0)
        ::close(p.fd);
    p.fd = -1;
    if (!p.temporary.isEmpty())
        ::unlink(encoded(p.temporary).constData());
    p.temporary.clear();
    p.result.stored = false;
    p.result.error = why;
    p.committed = true;
}

int ResultFileBatch::add(const QByteArrayList &message, const QString &name, const QDateTime &when,
                         const QString &resultDir, const QString &programDir)
{
    Pending p;
    const QString fileName = fittedFileName(when.toString(QStringLiteral("MMddyyyyHHmmss")) + u'-'
                                            + safeFileNamePart(name) + kHl7);
    p.base = fileName.left(fileName.size() - kHl7.size());
    static const QByteArray kEnd = QByteArrayLiteral("\r\n");
    QList<const QByteArray *> content;
    content.reserve(message.size() + 1);
    for (const QByteArray &piece : message) {
        content << &piece;
        p.size += piece.size();
    }
    content << &kEnd;
    p.size += kEnd.size();

    // The result directory, or the program's directory when there is none or it is gone (only
    // looked at when the write fails: this runs for every message).
    QStringList directories;
    if (!resultDir.trimmed().isEmpty())
        directories << resultDir;
    directories << programDir;
    QString why;
    for (qsizetype d = 0; d < directories.size(); ++d) {
        const QString &dir = directories[d];
        QString temporary;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
            temporary = QDir(dir).filePath(QStringLiteral(".relayon-%1.tmp")
                                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
            // Received results hold patient data: for the program's own eyes only.
            fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            why = QStringLiteral("Cannot create ") + QDir(dir).filePath(fileName) + QStringLiteral(": ") + lastSystemError();
            const bool missing = errno == ENOENT || errno == ENOTDIR;
            if (d == 0 && directories.size() > 1 && missing && !QFileInfo(dir).isDir())
                continue; // the result directory is gone: the program's directory
            break;
        }
        p.fd = fd;
        p.temporary = temporary;
        p.directory = dir;
        if (!writePieces(fd, content)) {
            why = QStringLiteral("Cannot write ") + QDir(dir).filePath(fileName) + QStringLiteral(": ") + lastSystemError();
            fail(p, why);
            break;
        }
        why.clear();
        break;
    }
    if (p.fd < 0 && !p.committed)
        fail(p, why);
    m_entries.append(p);
    return int(m_entries.size()) - 1;
}

void ResultFileBatch::commit()
{
    // A message that fits in one block of the disk (nearly every one) is renamed before its
    // flush: the disk then commits the whole turn, data, names and all, at the first flush, and
    // the other flushes find nothing left; two commits per turn would halve what the links
    // answer. Should the power fail before that flush, such a file is there whole or not at all
    // (or, on a file system that does not write data before names, empty or zeros, which the
    // intake sets aside), and it was never acknowledged: the workstation sends it again. A
    // longer message is flushed first and renamed after, so that no name ever shows half of it.
    // Every name is in flight from before its rename until the end of the commit: the result
    // poll does not take a file that a failed flush then takes back.
    QStringList entered;
    const auto place = [&entered](Pending &p) {
        const QString path = placeUnderFreeName(p.temporary, p.directory, p.base, entered);
        if (path.isEmpty())
            return QStringLiteral("Cannot move ") + p.temporary + QStringLiteral(" to ")
                   + QDir(p.directory).filePath(p.base + kHl7) + QStringLiteral(": ") + lastSystemError();
        p.temporary.clear();
        p.result.path = path;
        return QString();
    };
    // A file that cannot be on the disk: its name (if it had one) is taken back.
    const auto takeBack = [this](Pending &p, const QString &why) {
        if (!p.result.path.isEmpty()) {
            ::unlink(encoded(p.result.path).constData());
            p.result.path.clear();
        }
        fail(p, why);
    };
    for (Pending &p : m_entries) {
        if (p.committed || p.size > kOneBlock)
            continue;
        const QString why = place(p);
        if (!why.isEmpty())
            fail(p, why);
    }
    // The data of every file. Where more than one of the turn's files is on a local disk file
    // system, one syncfs() puts them all there, names and all, with one flush of the disk, and
    // each file's write-back is then only checked; elsewhere each file is flushed by itself
    // (the writes of all of them started first, so that the first flush waits for them all and
    // the others find little left). A turn of one file (a quiet hour) is flushed by itself at
    // once. A syncfs() that fails fails every file it covered: flushing them again one by one
    // would find the lost write already reported and say nothing of it.
    qsizetype open = 0;
    for (const Pending &p : m_entries)
        open += p.committed ? 0 : 1;
    QHash<dev_t, int> filesOn; // device -> the turn's files there
    QHash<dev_t, int> anyOn;   // device -> one of their descriptors
    QHash<QString, dev_t> deviceOf; // directory -> its device: a file is where its directory is
    for (Pending &p : m_entries) {
        if (p.committed || open < 2)
            continue;
        auto known = deviceOf.constFind(p.directory);
        if (known == deviceOf.constEnd()) {
            struct stat st;
            known = deviceOf.insert(p.directory, ::fstat(p.fd, &st) == 0 ? st.st_dev : 0);
        }
        p.device = *known;
        ++filesOn[p.device];
        anyOn.insert(p.device, p.fd);
    }
    QSet<dev_t> synced;
    QHash<dev_t, QString> syncFailed; // device -> why
    for (auto it = filesOn.cbegin(); it != filesOn.cend(); ++it) {
        const int fd = anyOn.value(it.key());
        if (it.value() < 2 || !syncfsStandsForEachFile(fd))
            continue;
        if (::syncfs(fd) == 0)
            synced.insert(it.key());
        else
            syncFailed.insert(it.key(), lastSystemError());
    }
    QList<int> alone; // the descriptors of the files flushed one by one
    for (const Pending &p : m_entries)
        if (!p.committed && !synced.contains(p.device) && !syncFailed.contains(p.device))
            alone << p.fd;
    if (alone.size() > 1)
        for (int fd : std::as_const(alone))
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (Pending &p : m_entries) {
        if (p.committed)
            continue;
        const auto cannotWrite = [&p](const QString &why) {
            return QStringLiteral("Cannot write ") + QDir(p.directory).filePath(p.base + kHl7) + QStringLiteral(": ") + why;
        };
        if (const auto failed = syncFailed.constFind(p.device); failed != syncFailed.cend()) {
            takeBack(p, cannotWrite(*failed));
            continue;
        }
        const bool flushed = synced.contains(p.device) ? confirmWritten(p.fd) : ::fdatasync(p.fd) == 0;
        const QString why = flushed ? QString() : lastSystemError();
        const int closed = ::close(p.fd);
        p.fd = -1;
        if (!flushed || closed != 0)
            takeBack(p, cannotWrite(flushed ? lastSystemError() : why));
    }
    // The names of the longer ones, then each directory once, unless the syncfs() already put
    // every name there on the disk. A directory whose flush fails takes back every name of the
    // turn in it: the flush is not made again.
    QSet<QString> directories;
    QSet<QString> namedAfterSync;
    QList<Pending *> placed;
    for (Pending &p : m_entries) {
        if (p.committed)
            continue;
        if (p.result.path.isEmpty()) {
            const QString why = place(p);
            if (!why.isEmpty()) {
                fail(p, why);
                continue;
            }
            namedAfterSync.insert(p.directory);
        }
        if (!synced.contains(p.device))
            namedAfterSync.insert(p.directory);
        directories.insert(p.directory);
        placed << &p;
    }
    QHash<QString, QString> failedDirectories; // directory -> why
    for (const QString &dir : directories) {
        if (!namedAfterSync.contains(dir))
            continue;
        const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        const QString why = flushed ? QString() : lastSystemError();
        if (fd >= 0)
            ::close(fd);
        if (!flushed)
            failedDirectories.insert(dir, why);
    }
    for (Pending *p : placed) {
        p->committed = true;
        p->result.stored = true;
        const auto failed = failedDirectories.constFind(p->directory);
        if (failed == failedDirectories.constEnd())
            continue;
        // The file is whole, but its name might not outlive a power cut: it is taken back and
        // reported, and the sender (told "AE") sends the message again.
        ::unlink(encoded(p->result.path).constData());
        p->result.stored = false;
        p->result.error = QStringLiteral("Cannot flush the directory ") + p->directory + QStringLiteral(": ") + *failed;
        p->result.path.clear();
    }
    ResultsInFlight::instance().leave(entered);
}

void ResultFileBatch::clear()
{
    for (Pending &p : m_entries)
        if (!p.committed)
            return; // nothing is forgotten before its commit
    m_entries.clear();
}
