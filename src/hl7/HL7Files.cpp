/*
 * Writes the HL7 files for messages prepared by the radiology database and for received results.
 * When gblRequestDir is set, a new order or patient edit goes through WriteRequestFile: a
 * temporary file, a backup under gblMoveFileDir's "bak" folder, then placement beside any file
 * still waiting there. Otherwise the message is written into each directory of the caller's list,
 * where new orders are appended to the file and edits replace it. GenerateHL7File and
 * GenerateEditHL7File catch FileError and raise their failure flag, and a success clears it. Names
 * and result files take their time from the replaceable clock g_clock.
 */
#include "HL7Files.h"

#include "CommLog.h"
#include "Errors.h"
#include "Globals.h"
#include "SafeFiles.h"
#include "ServerMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>


namespace {

// The clock of the HL7 file names: the system's unless a test sets another (setHL7FileClock).
std::function<QDateTime()> g_clock;

// An empty g_clock, at start or after setHL7FileClock with an empty function, falls back to the
// workstation's current local time.
QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

const QString kSuccess = QStringLiteral("Successfully Generated - > ");
const QString kErrorGenerating = QStringLiteral("Error Generating HL7 File: ");
const QString kRadiologyHL7 = QStringLiteral("RadiologyHL7");
const QString kHl7 = QStringLiteral(".hl7");

// A file body is the message plus CR LF, converted to Latin-1 bytes; the callers pass these same
// bytes to every list directory and to the backup.
QByteArray content(const QString &message)
{
    return (message + QStringLiteral("\r\n")).toLatin1();
}

// Backups and the files of a directory list: the RIS reads them, so they are on the disk, with
// their directory entries, when the writer returns.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    // Replace lets the atomic write take the place of an existing file. Syncing the parent
    // directory afterwards puts the renamed entry itself on the disk, not just the data.
    writeFileAtomically(path, bytes, IfExists::Replace, true, FileAccess::Shared);
    syncDirectory(QFileInfo(path).path());
}

// The file's present content followed by bytes, written as replaceFile does.
void appendFile(const QString &path, const QByteArray &bytes)
{
    // Appending is a whole-file rewrite. A missing file starts from nothing, and an existing one
    // is read whole (up to the int limit) and written back with the new bytes, so a reader sees
    // either the old content or the new.
    QByteArray all;
    if (QFileInfo::exists(path))
        all = readFileLimited(path, std::numeric_limits<int>::max());
    replaceFile(path, all + bytes);
}

// Moves an existing backup aside to dir/base + ".hl7" (or the first free "-n" variant).
void displace(const QString &backup, const QDir &dir, const QString &base)
{
    // KeepBoth leaves any file already at the target and picks the free variant, so older backups
    // of the same name are not overwritten.
    moveFile(backup, dir.path(), base + kHl7, IfExists::KeepBoth, FileAccess::Shared);
}

QDir backupBase()
{
    // A blank setting stops the backup with a FileError. WriteRequestFile catches it and reports
    // it, so the message itself is still delivered.
    if (gblMoveFileDir.trimmed().isEmpty())
        throw FileError(QStringLiteral("The backup directory is not set."));
    return QDir(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")));
}

void showGenerated(const QString &message, const QString &path)
{
    DisplayBody(kSourceRelayon, message);
    DisplayMessage(kSourceRelayon, kSuccess + path);
}

// Shows and logs a failure without touching any failure flag. ReportGenerateFailure adds the flag,
// so a failed backup is reported here but does not mark generation as failed.
void reportFailure(const QString &description)
{
    ReportServerError(description);
    DisplayMessage(kSourceRelayon, kErrorGenerating + description);
    WriteCommLog(kRadiologyHL7, description, kLogError, kRadiologyHL7, kRadiologyHL7);
}

// The database's file name as the base of a file name in the request directory (see
// requestFileName).
QString visibleBase(const QString &fileName)
{
    // For example, a cleaned name ".order" becomes "_order", and a name cleaned down to blanks
    // becomes "unnamed", so the file is neither hidden nor nameless.
    QString base = safeFileNamePart(fileName);
    if (base.trimmed().isEmpty())
        return QStringLiteral("unnamed");
    if (base.startsWith(u'.'))
        base[0] = u'_';
    return base;
}

// The directories of a directory list ("|"-separated); blank entries name no directory.
QStringList directories(const QString &directoryList)
{
    QStringList dirs;
    // Entries are kept untrimmed once judged non-blank: "A||B| " yields "A" and "B", and " C "
    // would stay " C ".
    for (const QString &d : directoryList.split(u'|'))
        if (!d.trimmed().isEmpty())
            dirs << d;
    return dirs;
}

// The backup of a message of the request directory. Throws FileError.
void writeBackup(RequestFileKind kind, const QByteArray &bytes, const QString &fileName)
{
    const QDateTime when = now();
    const QDir base = backupBase();
    // New orders keep one backup per request file name directly in the bak folder. A previous
    // backup is renamed with a timestamp suffix: base "order" becomes "order" followed by the
    // clock's "yyyy MM dd HH mm ss" digits and ".hl7".
    if (kind == RequestFileKind::NewOrder) {
        const QString backup = base.filePath(requestFileName(fileName));
        if (QFileInfo::exists(backup))
            displace(backup, base, visibleBase(fileName) + when.toString(QStringLiteral("yyyy MM dd HH mm ss")));
        replaceFile(backup, bytes);
        return;
    }
    // Edits are grouped by day, in a folder named by the clock's date ("yyyy MM dd") under bak
    // that is created on first use.
    const QString folder = base.filePath(when.toString(QStringLiteral("yyyy MM dd")));
    base.mkdir(folder); // already there, or failing: the backup write below tells
    const QDir bak(folder);
    // The trailing blank in the prefix makes a displaced name read "edit request <name>
    // <timestamp>". The prefix is cleaned as a whole, then fitted together with ".hl7" for the
    // current backup.
    const QString prefix = safeFileNamePart(QStringLiteral("edit request ") + fileName + u' ');
    const QString backup = bak.filePath(fittedFileName(prefix + kHl7));
    if (QFileInfo::exists(backup)) {
        TraceLog(QStringLiteral("Bak File already exists ") + backup);
        displace(backup, bak, prefix + when.toString(QStringLiteral("yyyy MM dd HH mm ss")));
    }
    replaceFile(backup, bytes);
}

} // namespace

void setHL7FileClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

QString requestFileName(const QString &fileName)
{
    return fittedFileName(visibleBase(fileName) + kHl7);
}

// Selects the flag by kind through a conditional lvalue: NewOrder sets gblGenerateFailed and
// EditPatient sets gblEditGenerateFailed. The failure is then reported as a failed backup is.
void ReportGenerateFailure(RequestFileKind kind, const QString &description)
{
    (kind == RequestFileKind::NewOrder ? gblGenerateFailed : gblEditGenerateFailed) = true;
    reportFailure(description);
}

QString PlaceRequestFile(const QString &temporary, const QString &path)
{
    // The placed name can differ from path when an earlier file has not been taken yet, so the
    // sync uses the placed name's directory.
    const QString placed = placeFile(temporary, path, IfExists::KeepBoth);
    syncDirectory(QFileInfo(placed).path());
    return placed;
}

QString WriteRequestFile(RequestFileKind kind, const QString &message, const QString &fileName,
                         const std::function<void(const QString &temporary)> &noted)
{
    const QByteArray bytes = content(message);
    const QString path = QDir(gblRequestDir).filePath(requestFileName(fileName));
    // From here on the temporary file exists. A FileError before noted runs removes it, a
    // successful placement renames it, and once noted has run it belongs to the caller.
    const QString temporary =
        writeTemporaryFile(path, bytes, true, FileAccess::Shared, noted ? Temporary::Noted : Temporary::Ordinary);
    try {
        // Its name on the disk before anything relies on it: a note names only what a power cut
        // leaves.
        if (noted)
            syncDirectory(QFileInfo(temporary).path());
        // The backup is a copy for the operator: the message goes to the RIS without it.
        try {
            writeBackup(kind, bytes, fileName);
        } catch (const FileError &e) {
            reportFailure(e.description());
        }
    } catch (const FileError &) {
        // A failure before anything relies on the temporary removes it and passes the error on.
        QFile::remove(temporary);
        throw;
    }
    // With noted, placement runs outside any cleanup: once noted has recorded the temporary, a
    // failure leaves that file for the caller instead of deleting it.
    if (noted) {
        noted(temporary);
        const QString placed = PlaceRequestFile(temporary, path);
        showGenerated(message, placed);
        return placed;
    }
    // Without noted nothing else knows the temporary, so a failed placement removes it before
    // rethrowing.
    try {
        const QString placed = PlaceRequestFile(temporary, path);
        showGenerated(message, placed);
        return placed;
    } catch (const FileError &) {
        QFile::remove(temporary);
        throw;
    }
}

void GenerateHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                     const QString &, const QString &)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("GenerateHL7File SUB gblRequestDir ") + gblRequestDir);
    try {
        // A set request directory takes precedence: directoryList is then ignored and a single
        // file is written there.
        if (!gblRequestDir.trimmed().isEmpty()) {
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Local "));
            WriteRequestFile(RequestFileKind::NewOrder, message, fileName);
            gblGenerateFailed = false;
            return;
        }
        const QByteArray bytes = content(message);
        // An empty or all-blank list writes nothing and leaves gblGenerateFailed as it was. A
        // FileError in one directory skips the rest; files already written stay, and the catch
        // below sets the flag.
        for (const QString &dir : directories(directoryList)) {
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Stored Procedure "));
            const QString path = QDir(dir).filePath(requestFileName(fileName));
            appendFile(path, bytes);
            gblGenerateFailed = false;
            showGenerated(message, path);
        }
    } catch (const FileError &e) {
        ReportGenerateFailure(RequestFileKind::NewOrder, e.description());
    }
}

void GenerateEditHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                         const QString &, const QString &)
{
    try {
        if (!gblRequestDir.trimmed().isEmpty()) {
            WriteRequestFile(RequestFileKind::EditPatient, message, fileName);
            gblEditGenerateFailed = false;
            return;
        }
        // This follows the same flow as GenerateHL7File, except that each list directory's file is
        // replaced rather than appended to.
        const QByteArray bytes = content(message);
        for (const QString &dir : directories(directoryList)) {
            const QString path = QDir(dir).filePath(requestFileName(fileName));
            replaceFile(path, bytes);
            gblEditGenerateFailed = false;
            showGenerated(message, path);
        }
    } catch (const FileError &e) {
        ReportGenerateFailure(RequestFileKind::EditPatient, e.description());
    }
}

QDateTime hl7FileClock()
{
    return now();
}

// Copies the batch entry and reports it; a failure is shown and logged but sets no generation
// flag.
SavedResultFile reportResultFile(const ResultFileBatch::Entry &entry)
{
    SavedResultFile saved;
    saved.stored = entry.stored;
    saved.path = entry.path;
    saved.error = entry.error;
    if (saved.stored) {
        DisplayMessage(kSourceRelayon, kSuccess + saved.path);
    } else {
        ReportServerError(saved.error);
        DisplayMessage(kSourceRelayon, kErrorGenerating + saved.error);
        WriteCommLog(kRelayon, saved.error, kLogError, kRelayon, kRelayon);
    }
    return saved;
}

SavedResultFile SaveResultHL7File(const QString &message, const QString &name)
{
    // A batch of one: the message's Latin-1 bytes, stamped with the file clock, for gblResultDir.
    // Its only entry, entry(0), is the result.
    ResultFileBatch batch;
    batch.add({message.toLatin1()}, name, now(), gblResultDir, programDirectory());
    batch.commit();
    return reportResultFile(batch.entry(0));
}
