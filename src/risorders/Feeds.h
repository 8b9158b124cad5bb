#pragma once
// The RIS stored-procedure feeds: order and patient-edit messages that the radiology database
// prepares itself, written as order files and marked as sent; and the small database
// operations of the request search (server date, active revenues, resend).

#include "Database.h"

#include <QDateTime>
#include <QString>

// One message the radiology database has prepared: its text, its file name and what marks it
// as sent (the request number and revenue, or the edit's sequence number).
struct FeedRow {
    QString hl7;
    QString fileName;
    QString requestNum;
    QString revenueId;
};

// The prepared order messages (RADIOLOGY..spRadioHL7Format '1') and patient edits
// (RADIOLOGY..spRadioHL7EditPatient '1'). A failure is traced and reported to the
// reconnection machinery, and gives no rows.
QList<FeedRow> PendingRequestMessages();
QList<FeedRow> PendingEditPatientMessages();
// Writes one as a file in the request directory and, when written, marks it as sent. The
// message window's polls do one message per turn of the event loop.
void FileRequestMessage(const FeedRow &row);
void FileEditPatientMessage(const FeedRow &row);

// A whole feed in one go: every pending message written and marked.
void checkRequest();
void CheckEditPatient();
// A failure is shown in the message window and written as an error record (no box: an
// unattended poll must not wait for a click).
void MarkRequestSent(const QString &requestNum, const QString &revenueId);
void MarkEditPatientSent(const QString &sequenceNo);

// These three leave their failures (DbError) to the caller.
QDateTime GetServerDate();
Recordset GetActiveRevenues();
void ResendOrder(const QString &requestNum, const QString &revenueId);
