#include "SafeFiles.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/statfs.h>
#include <sys/utsname.h>
#endif

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// base and extension of a file name ("a.b.HL7" -> "a.b", ".HL7"; "noext" -> "noext", "").
void splitName(const QString &name, QString &base, QString &extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) {
        base = name;
        extension.clear();
    } else {
        base = name.left(dot);
        extension = name.mid(dot);
    }
}

// Renames from to to without ever replacing a file at to (the rename fails instead, with
// errno EEXIST when the name is taken).
bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_LINUX
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without it: a hard link never replaces either.
    if (::link(f.constData(), t.constData()) != 0)
        return false;
    ::unlink(f.constData());
    return true;
#else
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        errno = EEXIST;
        return false;
    }
    return QFile::rename(from, to);
#endif
}

bool renameReplacing(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A temporary file's name in dir (see Temporary).
QString temporaryName(const QString &dir, Temporary kind)
{
    return dir + QStringLiteral("/.relayon-%1.%2")
                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                     .arg(kind == Temporary::Noted ? QStringLiteral("noted") : QStringLiteral("tmp"));
}

// writeTemporaryFile with the mode the new file is created with (less the umask).
QString writeTemporary(const QString &path, const QByteArray &bytes, bool sync, mode_t mode, Temporary kind)
{
    const QString dir = QFileInfo(path).path();
    // Plain system calls: this runs once per received message.
    QString tmpName;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmpName = temporaryName(dir, kind);
        fd = ::open(QFile::encodeName(tmpName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt >= 10))
            throw FileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + systemError());
    }
    const auto fail = [&] {
        const QString why = systemError();
        if (fd >= 0)
            ::close(fd);
        ::unlink(QFile::encodeName(tmpName).constData());
        throw FileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + why);
    };
    if (!writeWhole(fd, bytes.constData(), bytes.size()))
        fail();
    if (sync && ::fdatasync(fd) != 0)
        fail();
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        fail();
    return tmpName;
}

mode_t modeFor(FileAccess access)
{
    return access == FileAccess::Private ? 0600 : 0666;
}

} // namespace

QString placeFile(const QString &from, const QString &path, IfExists ifExists)
{
    if (ifExists == IfExists::Replace) {
        if (!renameReplacing(from, path))
            throw FileError(QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + path + QStringLiteral(": ")
                            + systemError());
        return path;
    }
    const QFileInfo info(path);
    QString base, extension;
    splitName(info.fileName(), base, extension);
    const QDir dir = info.dir();
    // The name, then "-1", "-2", ...: each try is one rename that fails on a taken name, so
    // another writer taking a name between two tries costs nothing. The number a name last
    // needed is remembered, so that the hundredth file of one name does not try the ninety-nine
    // before it again (a name freed meanwhile is simply not used again).
    static QMutex mutex;                  // every thread that writes files shares the names: guarded
    static QHash<QString, int> lastNumber; // by path; a cache of this function's alone
    int n = 0;
    {
        QMutexLocker lock(&mutex);
        n = lastNumber.value(path, 0);
    }
    for (int tries = 0; tries < 1000000; ++tries, ++n) {
        const QString target = n == 0 ? path : dir.filePath(base + u'-' + QString::number(n) + extension);
        if (renameNoReplace(from, target)) {
            if (n > 0) {
                QMutexLocker lock(&mutex);
                if (lastNumber.size() >= 4096)
                    lastNumber.clear();
                lastNumber.insert(path, n);
            }
            return target;
        }
        if (errno != EEXIST)
            throw FileError(QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + target
                            + QStringLiteral(": ") + systemError());
    }
    throw FileError(QStringLiteral("Cannot find a free name for ") + path);
}

QString safeFileNamePart(const QString &name)
{
    static const QString refused = QStringLiteral(":*?\"<>|/\\");
    QString s = name;
    for (QChar &c : s) {
        if (c.category() == QChar::Other_Control || refused.contains(c))
            c = u'_';
    }
    while (s.contains(QLatin1String("..")))
        s.replace(QLatin1String(".."), QLatin1String("__"));
    if (s == u".")
        s = QStringLiteral("_");
    return s;
}

QString fittedFileName(const QString &name)
{
    if (QFile::encodeName(name).size() <= kMaxFileNameBytes)
        return name;
    QString base, extension;
    splitName(name, base, extension);
    if (extension.size() > 16) { // a dot in the value, not an extension
        base = name;
        extension.clear();
    }
    const qsizetype room = kMaxFileNameBytes - QFile::encodeName(extension).size();
    base.truncate(room); // a character takes one byte or more
    while (!base.isEmpty() && QFile::encodeName(base).size() > room)
        base.chop(1);
    // Neither half of a character, nor a dot that would run into the extension's.
    while (!base.isEmpty() && (base.back().isHighSurrogate() || base.back() == u'.'))
        base.chop(1);
    return base + extension;
}

QString freeFileName(const QDir &dir, const QString &base, const QString &extension)
{
    QString path = dir.filePath(base + extension);
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(base + u'-' + QString::number(n) + extension);
    return path;
}

QString writeTemporaryFile(const QString &path, const QByteArray &bytes, bool sync, FileAccess access,
                           Temporary kind)
{
    return writeTemporary(path, bytes, sync, modeFor(access), kind);
}

QString placeTemporaryFile(const QString &temporary, const QString &path, IfExists ifExists)
{
    try {
        return placeFile(temporary, path, ifExists);
    } catch (...) {
        ::unlink(QFile::encodeName(temporary).constData());
        throw;
    }
}

QString writeFileAtomically(const QString &path, const QByteArray &bytes, IfExists ifExists, bool sync,
                            FileAccess access)
{
    return placeTemporaryFile(writeTemporaryFile(path, bytes, sync, access), path, ifExists);
}

QString moveFile(const QString &file, const QString &directory, const QString &name, IfExists ifExists,
                 FileAccess access)
{
    const auto cannot = [&](const QString &why) {
        return FileError(QStringLiteral("Cannot move ") + file + QStringLiteral(": ") + why);
    };
    if (name.isEmpty())
        throw cannot(QStringLiteral("no target name"));
    if (!QFileInfo(directory).isDir())
        throw cannot(directory + QStringLiteral(" is not a directory"));
    const QString target = QDir(directory).filePath(fittedFileName(safeFileNamePart(name)));
    const QByteArray native = QFile::encodeName(file);
    // Looked at, changed and copied through one descriptor of the file itself, never through a
    // name that may have been swapped for a link to something else meanwhile.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw cannot(errno == ENOENT ? QStringLiteral("the file is gone") : systemError());
    if (S_ISLNK(st.st_mode))
        throw cannot(QStringLiteral("it is a symbolic link"));
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw cannot(errno == ELOOP    ? QStringLiteral("it is a symbolic link")
                     : errno == ENOENT ? QStringLiteral("the file is gone")
                                       : systemError());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        throw cannot(systemError());
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        throw cannot(QStringLiteral("it was replaced while it was moved"));
    // Made private before it lands: it is never readable by others where it goes. A file with
    // another name elsewhere (a hard link) is not ours to change, nor is one that another user
    // owns (a RIS's); the directory it goes to guards it then.
    if (access == FileAccess::Private && S_ISREG(opened.st_mode) && opened.st_nlink == 1 && (opened.st_mode & 077) != 0
        && ::fchmod(fd, 0600) == 0)
        opened.st_mode &= ~mode_t(077);
    struct stat dir {};
    if (::stat(QFile::encodeName(directory).constData(), &dir) != 0 || dir.st_dev == opened.st_dev)
        return placeFile(file, target, ifExists);
    // Another disk (an archive on a network share): written there whole and flushed, with its
    // directory entry, before it is removed here, so that the file is always whole in one place
    // or the other, also across a power cut. Only a regular file is copied.
    if (!S_ISREG(opened.st_mode))
        throw cannot(QStringLiteral("it is not a regular file and ") + directory
                     + QStringLiteral(" is on another file system"));
    QByteArray bytes;
    {
        QFile source;
        if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            throw cannot(source.errorString());
        bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            throw cannot(source.errorString());
    }
    const QString temporary = writeTemporary(target, bytes, true, opened.st_mode & 0777, Temporary::Ordinary);
    const QString written = placeTemporaryFile(temporary, target, ifExists);
    syncDirectory(directory);
    // The name removed only while it still names the file that was copied.
    struct stat now {};
    if (::lstat(native.constData(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev
        || ::unlink(native.constData()) != 0)
        throw FileError(QStringLiteral("Copied ") + file + QStringLiteral(" to ") + written
                        + QStringLiteral(" but cannot remove it"));
    return written;
}

QByteArray readFileLimited(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
    if (f.size() > limit)
        throw FileError(QStringLiteral("The file ") + path + QStringLiteral(" is larger than ")
                        + QString::number(limit / (1024 * 1024)) + QStringLiteral(" MiB and is not read"));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
    if (bytes.size() > limit)
        throw FileError(QStringLiteral("The file ") + path + QStringLiteral(" is larger than ")
                        + QString::number(limit / (1024 * 1024)) + QStringLiteral(" MiB and is not read"));
    return bytes;
}

bool syncfsStandsForEachFile(int fd)
{
#ifdef Q_OS_LINUX
    static const bool kernelReportsErrors = [] {
        struct utsname u;
        int major = 0, minor = 0;
        return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2
               && (major > 5 || (major == 5 && minor >= 8));
    }();
    struct statfs fs;
    if (!kernelReportsErrors || ::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0x01021994UL: // tmpfs
        return true;
    default:
        return false;
    }
#else
    Q_UNUSED(fd);
    return false;
#endif
}


bool writePieces(int fd, const QList<const QByteArray *> &pieces)
{
    constexpr int kMaxIov = 512;
    qsizetype next = 0;
    qsizetype offset = 0; // into pieces[next]
    while (next < pieces.size()) {
        iovec iov[kMaxIov];
        int n = 0;
        for (qsizetype k = next; k < pieces.size() && n < kMaxIov; ++k) {
            const QByteArray &b = *pieces[k];
            const qsizetype from = k == next ? offset : 0;
            if (b.size() - from <= 0)
                continue;
            iov[n].iov_base = const_cast<char *>(b.constData() + from);
            iov[n].iov_len = size_t(b.size() - from);
            ++n;
        }
        if (n == 0)
            return true;
        const ssize_t written = ::writev(fd, iov, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        qsizetype left = written;
        while (next < pieces.size() && left > 0) {
            const qsizetype rest = pieces[next]->size() - offset;
            if (left >= rest) {
                left -= rest;
                ++next;
                offset = 0;
            } else {
                offset += left;
                left = 0;
            }
        }
        while (next < pieces.size() && pieces[next]->size() - offset <= 0) {
            ++next;
            offset = 0;
        }
    }
    return true;
}

bool writeWhole(int fd, const char *data, qsizetype size)
{
    const QByteArray whole = QByteArray::fromRawData(data, size); // no copy
    return writePieces(fd, {&whole});
}

bool confirmWritten(int fd)
{
#ifdef Q_OS_LINUX
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
           == 0;
#else
    return ::fdatasync(fd) == 0;
#endif
}


QHash<QString, QString> syncFiles(const QStringList &paths)
{
    // The writing of every file is started first, then waited for: on a local disk with one
    // syncfs() for each file system the batch is on (the file system commits its journal once
    // for all), elsewhere with a flush of each file, which also tells the failed file from the
    // others. A syncfs() that fails fails every file it stood for: the kernel tells a lost write
    // once, so a flush of each file after it could say all is well of data that is not there.
    QHash<QString, QString> failed;
    struct Open {
        int fd = -1;
        dev_t device = 0;
    };
    std::vector<Open> files(size_t(paths.size()));
    enum class Flush { EachFile, Whole, Failed };
    QHash<dev_t, Flush> synced; // by file system
    QHash<dev_t, QString> whyNot; // by file system: why its syncfs() failed
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const int fd = ::open(QFile::encodeName(paths[i]).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            failed.insert(paths[i], QStringLiteral("Cannot write ") + paths[i] + QStringLiteral(": ") + systemError());
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        files[size_t(i)] = {fd, st.st_dev};
        synced.insert(st.st_dev, Flush::EachFile);
#ifdef Q_OS_LINUX
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // a hint: the flush below decides
#endif
    }
    for (auto it = synced.begin(); it != synced.end(); ++it) {
        const auto on = std::find_if(files.begin(), files.end(), [&](const Open &f) { return f.fd >= 0 && f.device == it.key(); });
        if (!syncfsStandsForEachFile(on->fd))
            continue;
        if (::syncfs(on->fd) == 0) {
            it.value() = Flush::Whole;
        } else {
            it.value() = Flush::Failed;
            whyNot.insert(it.key(), systemError());
        }
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Open &f = files[size_t(i)];
        if (f.fd < 0)
            continue;
        // After the syncfs(), each file's write-back is waited for and its errors (those since
        // it was opened above, whoever else saw them) are read: a failure is told of its file
        // although the disk was flushed once for all. fdatasync() would say the same but flush
        // the disk again for every file.
        const Flush flush = synced.value(f.device);
        if (flush == Flush::Failed)
            failed.insert(paths[i], QStringLiteral("Cannot write ") + paths[i] + QStringLiteral(": ") + whyNot.value(f.device));
        else if (!(flush == Flush::Whole ? confirmWritten(f.fd) : ::fdatasync(f.fd) == 0))
            failed.insert(paths[i], QStringLiteral("Cannot write ") + paths[i] + QStringLiteral(": ") + systemError());
        ::close(f.fd);
    }
    return failed;
}

namespace {

int openDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot open the directory ") + directory + QStringLiteral(" to flush it: ")
                        + systemError());
    return fd;
}

[[noreturn]] void throwFlushFailed(const QString &directory)
{
    throw FileError(QStringLiteral("Cannot flush the directory ") + directory + QStringLiteral(": ") + systemError());
}

} // namespace

void syncDirectory(const QString &directory)
{
    const int fd = openDirectory(directory);
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (!ok)
        throwFlushFailed(directory);
}

void syncDirectories(const QStringList &directories)
{
    // By file system: one syncfs() where it stands for the flush of each directory and more
    // than one is there; the others flushed one by one. A syncfs() that fails is the failure of
    // the first directory it stood for, never followed by flushes that could say all is well.
    struct Dir {
        QString path;
        int fd = -1;
        dev_t device = 0;
    };
    std::vector<Dir> dirs;
    const auto closeAll = [&] {
        for (const Dir &d : dirs)
            ::close(d.fd);
    };
    try {
        for (const QString &path : directories) {
            if (std::any_of(dirs.begin(), dirs.end(), [&](const Dir &d) { return d.path == path; }))
                continue;
            const int fd = openDirectory(path);
            struct stat st {};
            ::fstat(fd, &st);
            dirs.push_back({path, fd, st.st_dev});
        }
        QHash<dev_t, int> perDevice;
        for (const Dir &d : dirs)
            ++perDevice[d.device];
        QHash<dev_t, bool> synced;
        for (const Dir &d : dirs) {
            if (synced.contains(d.device))
                continue;
            const bool whole = perDevice.value(d.device) > 1 && syncfsStandsForEachFile(d.fd);
            if (whole && ::syncfs(d.fd) != 0)
                throwFlushFailed(d.path);
            synced.insert(d.device, whole);
        }
        for (const Dir &d : dirs)
            if (!synced.value(d.device) && ::fsync(d.fd) != 0)
                throwFlushFailed(d.path);
    } catch (...) {
        const int saved = errno;
        closeAll();
        errno = saved;
        throw;
    }
    closeAll();
}
