#pragma once
// The one way the program writes, moves and reads the files that other systems exchange with
// it (order files, result files, archives, exports).
//
// A file is written under a temporary name in its target's directory (".relayon-*.tmp",
// which no reader's pattern matches), flushed and renamed into place, so that nobody reads
// half a file. Written files get the usual permissions (the RIS may run as another user).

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

// Writes bytes to path as described above; with sync, the data reaches the disk before the
// rename. Returns the path written (another one with KeepBoth). Throws FileError.
QString writeFileAtomically(const QString &path, const QByteArray &bytes, IfExists ifExists, bool sync = false);

// The two halves of writeFileAtomically, for a writer that must note the temporary file before
// it is placed (the order files): the bytes written (and, with sync, on the disk) under a
// temporary name in path's directory, whose name is returned; then that file renamed to path
// (removed when that fails). Throw FileError.
QString writeTemporaryFile(const QString &path, const QByteArray &bytes, bool sync = false);
QString placeTemporaryFile(const QString &temporary, const QString &path, IfExists ifExists);

// Moves file into directory under name (made safe, and fitted); never replaces another file
// with KeepBoth. Returns the new path. Throws FileError.
QString moveFile(const QString &file, const QString &directory, const QString &name, IfExists ifExists);

// Reads a file whole. Throws FileError when it cannot be read or is larger than limit.
QByteArray readFileLimited(const QString &path, qint64 limit = kMaxMessageFileBytes);

// Flushes a directory's entries (a rename into it) to the disk.
void syncDirectory(const QString &directory);

// Puts the contents of files on the disk, all of them started before any is waited for: the
// file system then commits them together instead of one after the other (on a local disk, one
// syncfs() for each file system of the files). Returns, for each file that could not be
// flushed, the description of what failed.
QHash<QString, QString> syncFiles(const QStringList &paths);
