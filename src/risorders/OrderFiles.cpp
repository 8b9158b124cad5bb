#include "OrderFiles.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "Journal.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

std::function<QDateTime()> g_clock;

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

} // namespace

void setOrderFileClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

QString backupFolder(const QDateTime &when)
{
    return QDir(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")))
        .filePath(when.toString(QStringLiteral("yyyy MM dd")));
}

QString orderFilePath(const QString &fileName)
{
    return QDir(gblRequestDir).filePath(safeFileNamePart(fileName) + QStringLiteral(".hl7"));
}

QString backupFilePath(const QDateTime &when, const OrderResults &results)
{
    return QDir(backupFolder(when))
        .filePath(safeFileNamePart(results.FName + QStringLiteral(" ") + results.PatName + QStringLiteral(" ")
                                   + results.HospNum + QStringLiteral(".hl7")));
}

QString displacedBackupPath(const QDateTime &when, const QString &fileName)
{
    return QDir(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")))
        .filePath(safeFileNamePart(fileName) + when.toString(QStringLiteral("yyyy MM dd HH mm ss")) + QStringLiteral(".hl7"));
}

QStringList markRequestStatements(const QString &revenueId, const QString &requestNum)
{
    QStringList statements;
    for (const RevenueInfo &revenue : std::as_const(gblRevenues)) {
        if (revenue.RevenueID.toUpper() != revenueId)
            continue;
        if (revenue.RequestTableName.toUpper() == QLatin1String("TBREQUESTMASTER")) {
            statements << QStringLiteral("UPDATE RADIOLOGY..tbRequestMaster set StatusHl7 = 'X' WHERE Revenueid =")
                    + sqlStr(revenueId) + QStringLiteral(" AND RequestNum = ") + sqlStr(requestNum);
            break;
        }
        statements << QStringLiteral("UPDATE RADIOLOGY..") + revenue.RequestTableName
                + QStringLiteral(" set StatusHl7 = 'X' where RequestNum = ") + sqlStr(requestNum);
    }
    return statements;
}

namespace {

// The order journal: for each order file written but whose request is not yet marked as
// sent, "W" with the temporary file and the statements that mark it. After a stop in between,
// the order is marked without a second file (its temporary file placed first when the rename
// had not happened yet).
constexpr char kWritten = 'W';

Journal &orderJournal()
{
    static Journal journal(QDir(programDirectory()).filePath(QStringLiteral("Relayon_Orders.journal")));
    return journal;
}

QString journalText(const QString &temporary, const QStringList &statements)
{
    return (QStringList{temporary} + statements).join(u'\n');
}

// One request on its way through a batch.
struct OrderJob {
    OrderRequestRow row;
    OrderResults results;
    bool skipped = false;
    bool recovered = false;   // written before a stop: only marked now
    GenerateOutcome outcome = GenerateOutcome::Failed;
    QString orderPath, backupPath, orderTemp, backupTemp;
    QStringList statements;   // the log row and the marks, run in the batch's transaction
    QString failedPath;       // the file being worked on when it failed
};

void traceFailure(const QString &description, const QString &path)
{
    TraceLog(QStringLiteral("cmdGenerateHL7_Click ") + description + QStringLiteral(" FileName:") + path);
}

// Builds one request's message and names its files; the outcome tells whether it goes on.
void prepare(Connection *connection, const ItemFilters &filters, OrderJob &job)
{
    job.results.clearFields();
    gblSkipHL7 = false;
    GetHL7(connection, job.row, filters, job.results, true);
    job.skipped = gblSkipHL7;
    if (!job.skipped) {
        if (gblRequestDir.trimmed().isEmpty()) {
            job.outcome = GenerateOutcome::NothingDone;
            return;
        }
        const OrderResults &r = job.results;
        if (r.FName.isEmpty() || r.HL7RevenueID.isEmpty() || r.HL7RequestNum.isEmpty() || r.HL7.isEmpty()) {
            TraceLog(QStringLiteral("none generated for ") + job.row.RequestNum);
            job.outcome = GenerateOutcome::NothingDone;
            return;
        }
    }
    if (!job.results.LogStatement.isEmpty())
        job.statements << job.results.LogStatement;
    job.statements << markRequestStatements(job.results.HL7RevenueID, job.results.HL7RequestNum);
    job.outcome = job.skipped ? GenerateOutcome::MarkedOnly : GenerateOutcome::Written;
}

// Writes the order file and its backup under temporary names (put on the disk for the whole
// batch at once before anything is placed); an earlier backup of that name is moved aside.
void writeTemporaries(OrderJob &job, const QDateTime &when)
{
    const QByteArray bytes = (job.results.HL7 + QStringLiteral("\r\n")).toLatin1();
    job.failedPath = job.orderPath = orderFilePath(job.results.FName);
    if (QFile::exists(job.orderPath))
        TraceLog(QStringLiteral("File already exists")); // replaced by the rename
    job.orderTemp = writeTemporaryFile(job.orderPath, bytes);
    job.failedPath = backupFolder(when);
    QDir().mkpath(job.failedPath);
    job.failedPath = job.backupPath = backupFilePath(when, job.results);
    if (QFile::exists(job.backupPath)) {
        TraceLog(QStringLiteral("Bak File already exists"));
        const QFileInfo displaced(displacedBackupPath(when, job.results.FName));
        moveFile(job.backupPath, displaced.path(), displaced.fileName(), IfExists::KeepBoth);
    }
    job.backupTemp = writeTemporaryFile(job.backupPath, bytes);
}

void removeTemporaries(const OrderJob &job)
{
    for (const QString &temporary : {job.orderTemp, job.backupTemp})
        if (!temporary.isEmpty())
            QFile::remove(temporary);
}

} // namespace

QList<GenerateOutcome> GenerateOrderFiles(Connection *connection, const QList<OrderRequestRow> &rows,
                                          const ItemFilters &filters, OrderResults &last)
{
    QList<OrderJob> jobs(rows.size());
    Journal &journal = orderJournal();
    const QDateTime when = now();
    QList<Journal::Entry> notes;

    // 1. Each request's message, and its files under temporary names.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        OrderJob &job = jobs[i];
        job.row = rows[i];
        try {
            const QString written = orderFileName(job.row.RevenueID, job.row.RequestNum, job.row.SWFin);
            if (journal.state(written) == kWritten) {
                // Written before a stop, not yet marked: marked now, with no second file.
                QStringList text = journal.text(written).split(u'\n');
                const QString temporary = text.takeFirst();
                if (QFile::exists(temporary))
                    placeTemporaryFile(temporary, orderFilePath(written), IfExists::Replace);
                job.results.FName = written;
                job.results.HL7RevenueID = job.row.RevenueID;
                job.results.HL7RequestNum = job.row.RequestNum;
                job.statements = text;
                job.recovered = true;
                job.outcome = GenerateOutcome::Written;
                TraceLog(QStringLiteral("Order ") + written + QStringLiteral(" was written before a stop: marked now"));
                continue;
            }
            prepare(connection, filters, job);
            if (job.outcome == GenerateOutcome::Written)
                writeTemporaries(job, when);
        } catch (const std::exception &e) {
            traceFailure(errorDescription(e), job.failedPath);
            removeTemporaries(job);
            job.outcome = GenerateOutcome::Failed;
        }
    }

    // 2. The batch's files on the disk, together.
    QStringList temporaries;
    for (const OrderJob &job : std::as_const(jobs))
        if (job.outcome == GenerateOutcome::Written && !job.recovered)
            temporaries << job.orderTemp << job.backupTemp;
    const QHash<QString, QString> unsynced = syncFiles(temporaries);
    for (OrderJob &job : jobs) {
        if (job.outcome != GenerateOutcome::Written || job.recovered)
            continue;
        for (const QString &temporary : {job.orderTemp, job.backupTemp}) {
            if (unsynced.contains(temporary) && job.outcome == GenerateOutcome::Written) {
                traceFailure(unsynced.value(temporary), temporary == job.orderTemp ? job.orderPath : job.backupPath);
                removeTemporaries(job);
                job.outcome = GenerateOutcome::Failed;
            }
        }
        if (job.outcome == GenerateOutcome::Written)
            notes.append({job.results.FName, kWritten, journalText(job.orderTemp, job.statements)});
    }

    // 3. Noted, then placed: from here a stop leaves each order delivered once.
    journal.set(notes);
    QStringList directories;
    for (OrderJob &job : jobs) {
        if (job.outcome != GenerateOutcome::Written || job.recovered)
            continue;
        try {
            job.failedPath = job.orderPath;
            placeTemporaryFile(job.orderTemp, job.orderPath, IfExists::Replace);
            job.failedPath = job.backupPath;
            placeTemporaryFile(job.backupTemp, job.backupPath, IfExists::Replace);
            for (const QString &path : {job.orderPath, job.backupPath})
                if (const QString dir = QFileInfo(path).path(); !directories.contains(dir))
                    directories << dir;
        } catch (const std::exception &e) {
            traceFailure(errorDescription(e), job.failedPath);
            removeTemporaries(job);
            if (!QFile::exists(job.orderPath) || job.failedPath == job.orderPath) {
                job.outcome = GenerateOutcome::Failed; // not delivered: stays pending
                journal.finish(job.results.FName);
            }
        }
    }
    for (const QString &dir : std::as_const(directories))
        syncDirectory(dir);

    // 4. Every request of the batch marked, and its log row added, in one transaction.
    QStringList marked;
    try {
        if (!connection)
            throw DbError(QStringLiteral("No connection"));
        connection->beginTrans();
        try {
            for (const OrderJob &job : std::as_const(jobs)) {
                if (job.outcome != GenerateOutcome::Written && job.outcome != GenerateOutcome::MarkedOnly)
                    continue;
                for (const QString &sql : job.statements) {
                    connection->execute(sql);
                    if (TraceEnabled())
                        TraceLog(sql);
                }
                marked << job.results.FName;
            }
            connection->commitTrans();
        } catch (...) {
            try {
                connection->rollbackTrans();
            } catch (const std::exception &) {
                // the failure that got us here is the one to report
            }
            throw;
        }
    } catch (const std::exception &e) {
        // Nothing of the batch is marked; the orders written stay noted in the journal, so the
        // next cycle marks them without writing them again.
        traceFailure(errorDescription(e), QString());
        for (OrderJob &job : jobs)
            if (job.outcome == GenerateOutcome::Written || job.outcome == GenerateOutcome::MarkedOnly)
                job.outcome = GenerateOutcome::Failed;
        marked.clear();
    }
    journal.finish(marked);

    QList<GenerateOutcome> outcomes;
    for (const OrderJob &job : std::as_const(jobs)) {
        if (job.outcome == GenerateOutcome::Written || job.outcome == GenerateOutcome::MarkedOnly)
            TraceLog(QStringLiteral("Done ") + job.results.FName);
        outcomes << job.outcome;
    }
    if (!jobs.isEmpty())
        last = jobs.last().results;
    return outcomes;
}

GenerateOutcome GenerateOrderFile(Connection *connection, const OrderRequestRow &row, const ItemFilters &filters,
                                  OrderResults &results)
{
    return GenerateOrderFiles(connection, {row}, filters, results).value(0, GenerateOutcome::Failed);
}
