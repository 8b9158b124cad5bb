#pragma once
// The order file of one listed request ("Generate HL7"): GetHL7 builds the message, which is
// written as <file name>.hl7 into the request directory the RIS reads and as a dated backup
// under the backup base's "bak" folder, and the request is marked as sent (StatusHl7 'X').
// Both files are written under a temporary name and renamed into place, in Latin-1.

#include "OrderMessage.h"

#include <QDateTime>
#include <QString>

#include <functional>

class Connection;
class Journal;

enum class GenerateOutcome {
    Written,     // order file and backup written, request marked
    MarkedOnly,  // skipped by the item filter: marked without a file
    NothingDone, // no request directory, or nothing generated
    Failed       // a file or the marking failed; the request stays pending
};

// Generates the order files of a batch of requests. Paths: gblRequestDir and gblMoveFileDir.
// Every order file and its backup is written under a temporary name, the batch's files are put
// on the disk together (each file's failure told apart), noted in the order journal (on the
// disk), renamed into place, and the directories flushed; then all the requests of the batch
// are marked as sent and their log rows added in one transaction. So a request is never marked
// without its file and its directory entry on the disk: a flush that fails stops the marking,
// and the batch is tried again. An order written before a stop whose request was not marked
// yet is marked without a second file, on the same path. last receives the results of the last
// request (what the window shows).
QList<GenerateOutcome> GenerateOrderFiles(Connection *connection, const QList<OrderRequestRow> &rows,
                                          const ItemFilters &filters, OrderResults &last);
// The same for one request.
GenerateOutcome GenerateOrderFile(Connection *connection, const OrderRequestRow &row, const ItemFilters &filters,
                                  OrderResults &results);

// The statements that mark a request as sent, in the order they run, for the shown revenue
// and request number (through the revenue table gblRevenues).
QStringList markRequestStatements(const QString &revenueId, const QString &requestNum);

// The backup folder of a day and the paths of one order's files.
QString backupFolder(const QDateTime &when);
QString orderFilePath(const QString &fileName);
QString backupFilePath(const QDateTime &when, const OrderResults &results);
QString displacedBackupPath(const QDateTime &when, const QString &fileName);

// The clock the backup names are made from (the workstation's local time); tests set it.
void setOrderFileClock(std::function<QDateTime()> clock); // empty: QDateTime::currentDateTime

// The order journal (Relayon_Orders.journal in the program's directory): the notes of the
// messages written into the request directory, by this window and by the feeds, whose request
// or row is not marked as sent yet. A noted temporary file (".relayon-*.noted") of the request
// directory is placed or removed only by the owner of its note.
Journal &orderJournal();
// After a note was written: the noted temporary files that no note names (removeWhenUnnoted)
// are removed, and, once a process, those that a stop left in the request directory before
// their note was written.
void removeUnnotedTemporaries();
// A noted temporary file whose note may have reached the journal although its write failed:
// removed by removeUnnotedTemporaries once no note names it.
void removeWhenUnnoted(const QString &temporary);
