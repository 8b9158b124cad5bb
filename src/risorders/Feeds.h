#pragma once
// The RIS stored-procedure feeds: order and patient-edit messages that the radiology database
// prepares itself, written as order files and marked as sent; and the small database
// operations of the request search (server date, active revenues, resend).

#include "Database.h"

#include <QDateTime>
#include <QString>

// One message the radiology database has prepared: its text, its file name and what marks it
// as sent (the request number and revenue, or the edit's sequence number). A message whose file
// was written before its row could be marked is listed again by its note in the order journal
// (noted: the note's key), to be marked without a second file.
struct FeedRow {
    QString hl7;
    QString fileName;
    QString requestNum;
    QString revenueId;
    QString noted;
};

// The prepared order messages (RADIOLOGY..spRadioHL7Format '1') and patient edits
// (RADIOLOGY..spRadioHL7EditPatient '1'), after the feed's messages written but not yet marked
// (at the first poll of a process, those a stop interrupted). A failure of the statement is
// traced and reported to the reconnection machinery, and lists none of its rows.
QList<FeedRow> PendingRequestMessages();
QList<FeedRow> PendingEditPatientMessages();
// Files one message: its file written into the request directory (never over another, see
// WriteRequestFile) and its backup; then its row marked as sent. In that order, each step on the
// disk before the next: the file under a temporary name, the note in the order journal that
// names it and the statement that marks the row, the file placed, the row marked, the note
// closed. A stop or a fault in between leaves the note open, and the message is then only
// marked (its file placed first when the stop came before): never written twice. A failed
// backup is reported and marks the row all the same. A failure to mark is told once for the
// message while it lasts. The message window's polls do one message per turn of the event loop.
void FileRequestMessage(const FeedRow &row);
void FileEditPatientMessage(const FeedRow &row);

// A whole feed in one go: every pending message written and marked.
void checkRequest();
void CheckEditPatient();
// The statements that mark a message as sent; the empty text for a sequence number that is no
// number (why says so).
QString MarkRequestStatement(const QString &requestNum, const QString &revenueId);
QString MarkEditPatientStatement(const QString &sequenceNo, QString *why = nullptr);

// These three leave their failures (DbError) to the caller.
QDateTime GetServerDate();
Recordset GetActiveRevenues();
void ResendOrder(const QString &requestNum, const QString &revenueId);
