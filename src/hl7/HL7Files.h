#pragma once
// The HL7 files the program writes: new-order and patient-edit messages prepared by the
// radiology database (request directory, with backups under the backup base's "bak" folder)
// and messages received on a workstation socket (result directory, for the result poll).
//
// Every file is the message followed by CR LF in Latin-1, written under a temporary name
// that does not end in ".hl7", flushed and renamed into place, so the RIS and the result
// poll never read half a file. No error leaves these writers: they report it and set their
// failure flag.

#include "Globals.h"
#include "ResultFiles.h"

#include <QDateTime>
#include <QString>

#include <functional>


void GenerateHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                     const QString &unused1, const QString &unused2);
void GenerateEditHL7File(const QString &message, const QString &fileName, const QString &directoryList,
                         const QString &unused1, const QString &unused2);

// The two kinds of message the radiology database prepares for the request directory.
enum class RequestFileKind { NewOrder, EditPatient };

// The name a prepared message's file gets in the request directory: the database's file name
// cleaned of path separators, "..", and control characters, never hidden (a leading "." becomes
// "_"), "unnamed" when nothing but blanks is left, cut to fit, and ".hl7".
QString requestFileName(const QString &fileName);

// Writes a prepared message into the request directory gblRequestDir under requestFileName,
// never over a file the RIS has not taken yet: a taken name gets "-1", "-2", ... before ".hl7".
// The file is written under a temporary name and put on the disk; then its backup is written
// (new orders: the backup base's "bak" folder, an earlier backup of the name moved aside; edits:
// the day's folder under it), whose failure is shown and logged but stops nothing, since the
// message reaches the RIS all the same; then noted(temporary) runs, when given: the temporary's
// name is on the disk by then, and the file is placed only after noted returned. Returns the path
// the file was placed at, once it and its directory entry are on the disk. Throws FileError;
// after noted ran, the temporary file (or the placed file) is left to the caller.
QString WriteRequestFile(RequestFileKind kind, const QString &message, const QString &fileName,
                         const std::function<void(const QString &temporary)> &noted = {});
// Places a temporary file that WriteRequestFile wrote at path, or at the first free "-n" variant,
// and puts its directory entry on the disk. Returns the path. Throws FileError.
QString PlaceRequestFile(const QString &temporary, const QString &path);
// How a writer of the request directory fails: its failure flag set (gblGenerateFailed for new
// orders, gblEditGenerateFailed for edits), the description shown and logged, and the server
// monitor told.
void ReportGenerateFailure(RequestFileKind kind, const QString &description);
// Where SaveResultHL7File put a message: stored is True once the file is complete under its
// final name (path); otherwise error holds the reason, already shown and logged.
struct SavedResultFile {
    bool stored = false;
    QString path;
    QString error;
};

// Never replaces a result file that is waiting: a taken name gets "-1", "-2"... before ".hl7".
// The file's data and name are on the disk (flushed) when it reports it stored. The
// workstation links store a turn's messages together (ResultFileBatch) and acknowledge each
// only when it is stored.
SavedResultFile SaveResultHL7File(const QString &message, const QString &name);
// What SaveResultHL7File shows and logs for a file of a batch (any thread).
SavedResultFile reportResultFile(const ResultFileBatch::Entry &entry);

// The clock the writers name their files by (the workstation's local time); tests set it.
void setHL7FileClock(std::function<QDateTime()> clock); // empty: QDateTime::currentDateTime
QDateTime hl7FileClock();
