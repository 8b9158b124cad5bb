#include "SafeFiles.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Renames from to to without ever replacing a file at to (the rename fails instead).
bool renameNoReplace(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

bool renameReplacing(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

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
    // Another writer may take a free name between the look and the rename: look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = freeFileName(dir, base, extension);
        if (renameNoReplace(from, target))
            return target;
        if (!QFileInfo::exists(target) || !QFileInfo::exists(from))
            throw FileError(QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + target);
    }
    throw FileError(QStringLiteral("Cannot find a free name for ") + path);
}

} // namespace

QString safeFileNamePart(const QString &name)
{
    static const QString refused = QStringLiteral(":*?\"<>|/\\");
    QString s = name;
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            c = u'_';
    }
    while (s.contains(QLatin1String("..")))
        s.replace(QLatin1String(".."), QLatin1String("__"));
    if (s == u".")
        s = QStringLiteral("_");
    return s;
}

QString freeFileName(const QDir &dir, const QString &base, const QString &extension)
{
    QString path = dir.filePath(base + extension);
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(base + u'-' + QString::number(n) + extension);
    return path;
}

QString writeFileAtomically(const QString &path, const QByteArray &bytes, IfExists ifExists, bool sync)
{
    const QDir dir = QFileInfo(path).dir();
    QFile tmp;
    for (int attempt = 0;; ++attempt) {
        tmp.setFileName(dir.filePath(QStringLiteral(".relayon-%1.tmp")
                                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))));
        // A new file with the usual permissions (0666 less the umask).
        if (tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (attempt >= 10 || !dir.exists())
            throw FileError(QStringLiteral("Cannot create a file in ") + dir.path() + QStringLiteral(": ")
                            + tmp.errorString());
    }
    const auto fail = [&](const QString &what) {
        const QString why = tmp.errorString();
        tmp.close();
        tmp.remove();
        throw FileError(what + path + QStringLiteral(": ") + why);
    };
    if (tmp.write(bytes) != bytes.size() || !tmp.flush())
        fail(QStringLiteral("Cannot write "));
#ifdef Q_OS_UNIX
    if (sync && ::fdatasync(tmp.handle()) != 0)
        fail(QStringLiteral("Cannot write "));
#endif
    tmp.close();
    try {
        return placeFile(tmp.fileName(), path, ifExists);
    } catch (...) {
        QFile::remove(tmp.fileName());
        throw;
    }
}

QString moveFile(const QString &file, const QString &directory, const QString &name, IfExists ifExists)
{
    if (!QFileInfo::exists(file))
        throw FileError(QStringLiteral("Cannot move ") + file + QStringLiteral(": the file is gone"));
    if (name.isEmpty())
        throw FileError(QStringLiteral("Cannot move ") + file + QStringLiteral(": no target name"));
    if (!QFileInfo(directory).isDir())
        throw FileError(QStringLiteral("Cannot move ") + file + QStringLiteral(": ") + directory
                        + QStringLiteral(" is not a directory"));
    return placeFile(file, QDir(directory).filePath(safeFileNamePart(name)), ifExists);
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

void syncDirectory(const QString &directory)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(directory);
#endif
}
