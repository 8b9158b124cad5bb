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

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

const QString kSuccess = QStringLiteral("Successfully Generated - > ");
const QString kErrorGenerating = QStringLiteral("Error Generating HL7 File: ");
const QString kRadiologyHL7 = QStringLiteral("RadiologyHL7");
const QString kHl7 = QStringLiteral(".hl7");

QByteArray content(const QString &message)
{
    return (message + QStringLiteral("\r\n")).toLatin1();
}

// Order files and their backups: the RIS reads them, and a feed marks its message as sent once
// its files are written, so they are on the disk, with their directory entries, first.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    writeFileAtomically(path, bytes, IfExists::Replace, true, FileAccess::Shared);
    syncDirectory(QFileInfo(path).path());
}

// The file's present content followed by bytes, written as replaceFile does.
void appendFile(const QString &path, const QByteArray &bytes)
{
    QByteArray all;
    if (QFileInfo::exists(path))
        all = readFileLimited(path, std::numeric_limits<int>::max());
    replaceFile(path, all + bytes);
}

// Moves an existing backup aside to dir/base + ".hl7" (or the first free "-n" variant).
void displace(const QString &backup, const QDir &dir, const QString &base)
{
    moveFile(backup, dir.path(), base + kHl7, IfExists::KeepBoth, FileAccess::Shared);
}

QDir backupBase()
{
    if (gblMoveFileDir.trimmed().isEmpty())
        throw FileError(QStringLiteral("The backup directory is not set."));
    return QDir(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")));
}

void showGenerated(const QString &message, const QString &path)
{
    DisplayBody(kSourceRelayon, message);
    DisplayMessage(kSourceRelayon, kSuccess + path);
}

void reportGenerateFailure(bool &flag, const QString &description)
{
    flag = true;
    ReportServerError(description);
    DisplayMessage(kSourceRelayon, kErrorGenerating + description);
    WriteCommLog(kRadiologyHL7, description, kLogError, kRadiologyHL7, kRadiologyHL7);
}

// The file name the database gave, as a name of a file in its directory: path separators,
// "..", and control characters taken out, and cut to fit (its ".hl7" kept). The database's
// text is not trusted to stay in the request directory.
QString orderFileName(const QString &fileName, const QString &suffix = QString())
{
    return fittedFileName(safeFileNamePart(fileName + suffix) + kHl7);
}

// The directories of a directory list ("|"-separated); blank entries name no directory.
QStringList directories(const QString &directoryList)
{
    QStringList dirs;
    for (const QString &d : directoryList.split(u'|'))
        if (!d.trimmed().isEmpty())
            dirs << d;
    return dirs;
}

} // namespace

void setHL7FileClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

void GenerateHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                     const QString &, const QString &)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("GenerateHL7File SUB gblRequestDir ") + gblRequestDir);
    const QByteArray bytes = content(message);
    try {
        if (!gblRequestDir.trimmed().isEmpty()) {
            const QString requestFile = QDir(gblRequestDir).filePath(orderFileName(fileName));
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Local "));
            replaceFile(requestFile, bytes);
            gblGenerateFailed = false;
            showGenerated(message, requestFile);

            const QDir bak = backupBase();
            const QString backup = bak.filePath(orderFileName(fileName));
            if (QFileInfo::exists(backup))
                displace(backup, bak, fileName + now().toString(QStringLiteral("yyyy MM dd HH mm ss")));
            replaceFile(backup, bytes);
            return;
        }
        for (const QString &dir : directories(directoryList)) {
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Stored Procedure "));
            const QString path = QDir(dir).filePath(orderFileName(fileName));
            appendFile(path, bytes);
            gblGenerateFailed = false;
            showGenerated(message, path);
        }
    } catch (const FileError &e) {
        reportGenerateFailure(gblGenerateFailed, e.description());
    }
}

void GenerateEditHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                         const QString &, const QString &)
{
    const QByteArray bytes = content(message);
    try {
        if (!gblRequestDir.trimmed().isEmpty()) {
            const QString requestFile = QDir(gblRequestDir).filePath(orderFileName(fileName));
            replaceFile(requestFile, bytes);
            gblEditGenerateFailed = false;

            const QDateTime when = now();
            const QDir base = backupBase();
            const QString folder = base.filePath(when.toString(QStringLiteral("yyyy MM dd")));
            base.mkdir(folder); // already there, or failing: the backup write below tells
            const QDir bak(folder);
            const QString prefix = safeFileNamePart(QStringLiteral("edit request ") + fileName + u' ');
            const QString backup = bak.filePath(fittedFileName(prefix + kHl7));
            if (QFileInfo::exists(backup)) {
                TraceLog(QStringLiteral("Bak File already exists ") + backup);
                displace(backup, bak, prefix + when.toString(QStringLiteral("yyyy MM dd HH mm ss")));
            }
            replaceFile(backup, bytes);
            showGenerated(message, requestFile);
            return;
        }
        for (const QString &dir : directories(directoryList)) {
            const QString path = QDir(dir).filePath(orderFileName(fileName));
            replaceFile(path, bytes);
            gblEditGenerateFailed = false;
            showGenerated(message, path);
        }
    } catch (const FileError &e) {
        reportGenerateFailure(gblEditGenerateFailed, e.description());
    }
}

QDateTime hl7FileClock()
{
    return now();
}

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
    ResultFileBatch batch;
    batch.add({message.toLatin1()}, name, now(), gblResultDir, programDirectory());
    batch.commit();
    return reportResultFile(batch.entry(0));
}
