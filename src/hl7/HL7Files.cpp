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
    DisplayMessage(kSourceRelayon, message);
    DisplayMessage(kSourceRelayon, kSuccess + path);
}

void reportGenerateFailure(bool &flag, const QString &description)
{
    flag = true;
    ReportServerError(description);
    DisplayMessage(kSourceRelayon, kErrorGenerating + description);
    WriteCommLog(kRadiologyHL7, description, kLogError, kRadiologyHL7, kRadiologyHL7);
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
            const QString requestFile = QDir(gblRequestDir).filePath(fileName + kHl7);
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Local "));
            replaceFile(requestFile, bytes);
            gblGenerateFailed = false;
            showGenerated(message, requestFile);

            const QDir bak = backupBase();
            const QString backup = bak.filePath(fileName + kHl7);
            if (QFileInfo::exists(backup))
                displace(backup, bak, fileName + now().toString(QStringLiteral("yyyy MM dd HH mm ss")));
            replaceFile(backup, bytes);
            return;
        }
        for (const QString &dir : directories(directoryList)) {
            if (TraceEnabled())
                TraceLog(QStringLiteral("GenerateHL7File From Stored Procedure "));
            const QString path = QDir(dir).filePath(fileName + kHl7);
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
            const QString requestFile = QDir(gblRequestDir).filePath(fileName + kHl7);
            replaceFile(requestFile, bytes);
            gblEditGenerateFailed = false;

            const QDateTime when = now();
            const QDir base = backupBase();
            const QString folder = base.filePath(when.toString(QStringLiteral("yyyy MM dd")));
            base.mkdir(folder); // already there, or failing: the backup write below tells
            const QDir bak(folder);
            const QString prefix = QStringLiteral("edit request ") + fileName + u' ';
            const QString backup = bak.filePath(prefix + kHl7);
            if (QFileInfo::exists(backup)) {
                TraceLog(QStringLiteral("Bak File already exists ") + backup);
                displace(backup, bak, prefix + when.toString(QStringLiteral("yyyy MM dd HH mm ss")));
            }
            replaceFile(backup, bytes);
            showGenerated(message, requestFile);
            return;
        }
        for (const QString &dir : directories(directoryList)) {
            const QString path = QDir(dir).filePath(fileName + kHl7);
            replaceFile(path, bytes);
            gblEditGenerateFailed = false;
            showGenerated(message, path);
        }
    } catch (const FileError &e) {
        reportGenerateFailure(gblEditGenerateFailed, e.description());
    }
}

SavedResultFile SaveResultHL7File(const QString &message, const QString &name)
{
    SavedResultFile saved;
    try {
        const QString fileName = fittedFileName(now().toString(QStringLiteral("MMddyyyyHHmmss")) + u'-'
                                                + safeFileNamePart(name) + kHl7);
        // Written aside, then moved to the first free name: a result never replaces another.
        // Without a result directory, or when it is gone, the result goes to the program's
        // directory (looked at only when the write fails: this runs for every message).
        const auto write = [&](const QString &dir) {
            return writeFileAtomically(QDir(dir).filePath(fileName), content(message), IfExists::KeepBoth, false,
                                       FileAccess::Private);
        };
        if (gblResultDir.trimmed().isEmpty()) {
            saved.path = write(programDirectory());
        } else {
            try {
                saved.path = write(gblResultDir);
            } catch (const FileError &) {
                if (QDir(gblResultDir).exists())
                    throw;
                saved.path = write(programDirectory());
            }
        }
        saved.stored = true;
        DisplayMessage(kSourceRelayon, kSuccess + saved.path);
    } catch (const FileError &e) {
        saved.error = e.description();
        ReportServerError(e.description());
        DisplayMessage(kSourceRelayon, kErrorGenerating + e.description());
        WriteCommLog(kRelayon, e.description(), kLogError, kRelayon, kRelayon);
    }
    return saved;
}
