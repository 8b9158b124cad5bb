#pragma once
// The one way the program writes, moves and reads the files that other systems exchange with
// it (order files, result files, archives, exports).
//
// A file is written under a temporary name in its target's directory (".relayon-*.tmp",
// which no reader's pattern matches), flushed and renamed into place, so that nobody reads
// half a file. The files other systems read get the usual permissions (the RIS may run as
// another user); the files that only the program reads are its owner's alone.

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

// What a write or a move does when the target name is taken.
enum class IfExists {
    Replace,  // the file of that name is replaced (atomically)
    KeepBoth, // the first free name: "name-1.ext", "name-2.ext", ...
};

// Who may read a file the program creates.
enum class FileAccess {
    Shared,  // the usual permissions (0666 less the umask): order files, their backups, exports
    Private, // the owner only (0600): results, archives, journals, anything with patient data
};

// How a temporary file is named. An ordinary one (".relayon-*.tmp") that a stop leaves behind
// is rubbish that anyone may remove. A noted one (".relayon-*.noted") is named in a journal
// whose owner places or removes it after a stop: nothing else may touch it.
enum class Temporary { Ordinary, Noted };
inline const QString kTemporaryFilePattern = QStringLiteral(".relayon-*.tmp");
inline const QString kNotedTemporaryFilePattern = QStringLiteral(".relayon-*.noted");

// A message file read whole never exceeds this; larger ones are set aside unread.
inline constexpr qint64 kMaxMessageFileBytes = 16 * 1024 * 1024;

// A value from a message or the database made safe as (part of) a file name: path
// separators, "..", control characters (C0 and C1) and the characters Windows refuses become
// "_" ("../x" becomes "___x").
QString safeFileNamePart(const QString &name);

// The longest file name the program gives a file, in bytes of the file system's encoding:
// below the usual limit of 255, with room for the "-1", "-2", ... that KeepBoth adds.
inline constexpr qsizetype kMaxFileNameBytes = 240;
// name itself, or, when it is longer than kMaxFileNameBytes, name with the end of its base
// cut off (never half a character) and its extension kept.
QString fittedFileName(const QString &name);

// dir/base + extension, or the first of base + "-1" + extension, "-2", ... not taken.
QString freeFileName(const QDir &dir, const QString &base, const QString &extension);

// Writes bytes to path as described above. With sync, the data reaches the disk before the
// rename (the rename itself is on the disk once syncDirectory of path's directory returned).
// Returns the path written (another one with KeepBoth). Throws FileError.
QString writeFileAtomically(const QString &path, const QByteArray &bytes, IfExists ifExists, bool sync = false,
                            FileAccess access = FileAccess::Shared);

// The two halves of writeFileAtomically, for a writer that must note the temporary file before
// it is placed (the order files): the bytes written (and, with sync, on the disk) under a
// temporary name in path's directory, whose name is returned; then that file renamed to path
// (placeTemporaryFile removes it when that fails, placeFile leaves it). Throw FileError.
QString writeTemporaryFile(const QString &path, const QByteArray &bytes, bool sync = false,
                           FileAccess access = FileAccess::Shared, Temporary kind = Temporary::Ordinary);
QString placeTemporaryFile(const QString &temporary, const QString &path, IfExists ifExists);
QString placeFile(const QString &temporary, const QString &path, IfExists ifExists);

// Moves file into directory under name (made safe, and fitted); never replaces another file
// with KeepBoth. Private makes the file its owner's alone before it lands there (an archive);
// Shared leaves its permissions as they are. On another file system the file is written there
// whole and on the disk, with its directory entry, before it is removed here. Returns the new
// path. Throws FileError.
QString moveFile(const QString &file, const QString &directory, const QString &name, IfExists ifExists,
                 FileAccess access = FileAccess::Private);

// Reads a file whole. Throws FileError when it cannot be read or is larger than limit.
QByteArray readFileLimited(const QString &path, qint64 limit = kMaxMessageFileBytes);

// Flushes a directory's entries (a rename into it, a removal from it) to the disk. Throws
// FileError when the directory cannot be opened or flushed: what was renamed there may then
// be lost in a power cut.
void syncDirectory(const QString &directory);
// The same for several directories: on a local disk one syncfs() for each file system that
// holds more than one of them, elsewhere each directory by itself. Throws FileError at the
// first that fails.
void syncDirectories(const QStringList &directories);

// Puts the contents of files on the disk, all of them started before any is waited for: the
// file system then commits them together instead of one after the other. On a local disk one
// syncfs() for each file system of the files flushes them all, and each file's own write-back
// is then waited for and checked (its errors since it was opened here), so that a failure is
// told of the file it hit without a second flush of the disk; elsewhere, or when syncfs()
// fails, each file is flushed by itself. Returns, for each file that could not be flushed,
// the description of what failed.
QHash<QString, QString> syncFiles(const QStringList &paths);

// Whether one syncfs() of the file system fd is on can stand for the flush of each of its
// files and directories: a local disk file system, and a kernel that reports write-back errors
// through syncfs() (5.8 on). Network shares and other file systems have each flushed by itself.
bool syncfsStandsForEachFile(int fd);
// After a syncfs() that stood for it: waits for the write-back of the file fd and reports the
// errors it met since fd was opened (false, errno set), whoever else saw them, without a
// second flush of the disk.
bool confirmWritten(int fd);

// Writes size bytes of data to fd whole, again after an interrupted or short write; false with
// errno set when the file takes no more (ENOSPC where the system said nothing).
bool writeWhole(int fd, const char *data, qsizetype size);

// Writes the pieces whole, in as few system calls as the system allows (writev, 512 pieces at a
// time); false with errno set as writeWhole() does.
bool writePieces(int fd, const QList<const QByteArray *> &pieces);
