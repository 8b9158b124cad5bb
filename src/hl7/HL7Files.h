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
