#include "OrderFiles.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "Journal.h"
#include "Metrics.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

// The order journal: for each order whose files are on the disk but whose request is not yet
// marked as sent, "W" with its noted temporary files, where the backup goes, and the statements
// that mark it. After a stop in between, the order is marked without a second file: its
// temporary files are placed first when their renames had not happened yet. A noted temporary
// file that is gone was placed (the RIS may have taken the order since): nothing but this file
// removes one while it is noted.
constexpr char kWritten = 'W';
// A note's lines: the order's temporary file, this mark, the backup's temporary file and path,
// then the statements. A note without the mark (an earlier version's) names no backup.
const QString kNotedV2 = QStringLiteral("v2");

// The temporary files of orders whose notes may be in the journal although writing them failed:
// removed once the journal was written (anew) without them. And whether the request directory
// was swept of the noted temporary files that a stop left unnoted.
QStringList &unnotedTemporaries()
{
    static QStringList files; // the order files' own, with the journal above
    return files;
}
bool g_swept = false; // the order files' own: the sweep is done once a process

// One request on its way through a batch.
struct OrderJob {
    OrderRequestRow row;
    OrderResults results;
    bool skipped = false;
    bool recovered = false;   // written before a stop: only marked now
    GenerateOutcome outcome = GenerateOutcome::Failed;
    QString orderPath, backupPath, orderTemp, backupTemp;
    QString displacedTo;      // where an earlier backup of the same name was moved
    QStringList statements;   // the log row and the marks, run in the batch's transaction
    QString failedPath;       // the file being worked on when it failed
};

QString journalText(const OrderJob &job)
{
    return (QStringList{job.orderTemp, kNotedV2, job.backupTemp, job.backupPath} + job.statements).join(u'\n');
}

// A job recovered from its note (also one written before the backup was noted).
void readNote(const QString &text, OrderJob &job)
{
    QStringList lines = text.split(u'\n');
    job.orderTemp = lines.takeFirst();
    if (lines.size() >= 3 && lines.first() == kNotedV2) {
        job.backupTemp = lines.at(1);
        job.backupPath = lines.at(2);
        lines = lines.mid(3);
    }
    job.statements = lines;
}

void traceFailure(const QString &description, const QString &path)
{
    TraceLog(QStringLiteral("cmdGenerateHL7_Click ") + description + QStringLiteral(" FileName:") + path);
}

// A failure that stops a whole batch (the journal, a directory that cannot be flushed): traced
// as every failure is, and told to the operator once while it lasts.
QString &lastBatchProblem()
{
    static QString text; // the order files' own, told once while it lasts
    return text;
}

void reportBatchFailure(const QString &description)
{
    traceFailure(description, QString());
    const QString text = QStringLiteral("Orders are not marked as sent: ") + description;
    if (text == lastBatchProblem())
        return;
    lastBatchProblem() = text;
    DisplayAndLogError(text);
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

// Writes the order file and its backup under noted temporary names (put on the disk for the
// whole batch at once before anything is placed); an earlier backup of that name is moved aside.
// Both keep the usual permissions: the RIS reads them.
void writeTemporaries(OrderJob &job, const QDateTime &when)
{
    const QByteArray bytes = (job.results.HL7 + QStringLiteral("\r\n")).toLatin1();
    job.failedPath = job.orderPath = orderFilePath(job.results.FName);
    if (QFile::exists(job.orderPath))
        TraceLog(QStringLiteral("File already exists")); // replaced by the rename
    job.orderTemp = writeTemporaryFile(job.orderPath, bytes, false, FileAccess::Shared, Temporary::Noted);
    job.failedPath = backupFolder(when);
    QDir().mkpath(job.failedPath);
    job.failedPath = job.backupPath = backupFilePath(when, job.results);
    if (QFile::exists(job.backupPath)) {
        TraceLog(QStringLiteral("Bak File already exists"));
        const QFileInfo displaced(displacedBackupPath(when, job.results.FName));
        job.displacedTo = moveFile(job.backupPath, displaced.path(), displaced.fileName(), IfExists::KeepBoth,
                                   FileAccess::Shared);
    }
    job.backupTemp = writeTemporaryFile(job.backupPath, bytes, false, FileAccess::Shared, Temporary::Noted);
}

void removeTemporaries(const OrderJob &job)
{
    for (const QString &temporary : {job.orderTemp, job.backupTemp})
        if (!temporary.isEmpty())
            QFile::remove(temporary);
}

} // namespace

Journal &orderJournal()
{
    // One per process because the file is.
    static Journal journal(QDir(programDirectory()).filePath(QStringLiteral("Relayon_Orders.journal")));
    return journal;
}

void removeUnnotedTemporaries()
{
    Journal &journal = orderJournal();
    QStringList &pending = unnotedTemporaries();
    if (!g_swept && !gblRequestDir.trimmed().isEmpty()) {
        // Only those older than this process: another's may be on their way.
        static const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        g_swept = true;
        const QDir dir(gblRequestDir);
        for (const QFileInfo &f : dir.entryInfoList({kNotedTemporaryFilePattern}, QDir::Files | QDir::Hidden))
            if (f.lastModified() < started)
                pending << f.filePath();
    }
    if (pending.isEmpty())
        return;
    QSet<QString> noted;
    for (const Journal::Entry &e : journal.openEntries()) {
        OrderJob job;
        readNote(e.text, job);
        noted << job.orderTemp << job.backupTemp;
    }
    for (const QString &file : std::as_const(pending))
        if (!noted.contains(file))
            QFile::remove(file);
    pending.clear();
}

void removeWhenUnnoted(const QString &temporary)
{
    if (!temporary.isEmpty())
        unnotedTemporaries() << temporary;
}

namespace {

// Leaves a job's temporary files to removeUnnotedTemporaries: the note that names them may be on
// the disk.
void keepUntilUnnoted(const OrderJob &job)
{
    for (const QString &temporary : {job.orderTemp, job.backupTemp})
        removeWhenUnnoted(temporary);
}

} // namespace

QList<GenerateOutcome> GenerateOrderFiles(Connection *connection, const QList<OrderRequestRow> &rows,
                                          const ItemFilters &filters, OrderResults &last)
{
    QList<OrderJob> jobs(rows.size());
    Journal &journal = orderJournal();
    const QDateTime when = now();
    const auto finishOutcomes = [&] {
        QList<GenerateOutcome> outcomes;
        for (const OrderJob &job : std::as_const(jobs)) {
            if (job.outcome == GenerateOutcome::Written || job.outcome == GenerateOutcome::MarkedOnly)
                TraceLog(QStringLiteral("Done ") + job.results.FName);
            outcomes << job.outcome;
        }
        if (!jobs.isEmpty())
            last = jobs.last().results;
        return outcomes;
    };
    const auto failAll = [&](const QString &description) {
        reportBatchFailure(description);
        for (OrderJob &job : jobs)
            if (job.outcome == GenerateOutcome::Written || job.outcome == GenerateOutcome::MarkedOnly)
                job.outcome = GenerateOutcome::Failed;
        return finishOutcomes();
    };

    // A journal that cannot be read leaves unknown which orders went out before a stop.
    try {
        journal.state(QString());
    } catch (const FileError &e) {
        return failAll(e.description());
    }

    // 1. Each request's message, and its files under temporary names; or, for an order written
    //    before a stop, what its note says. Nothing is written to the database here: its reads
    //    are taken together.
    ReadUnit reads(rows.size() > 1 ? connection : nullptr);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        OrderJob &job = jobs[i];
        job.row = rows[i];
        try {
            const QString written = orderFileName(job.row.RevenueID, job.row.RequestNum, job.row.SWFin);
            if (journal.state(written) == kWritten) {
                readNote(journal.text(written), job);
                job.orderPath = orderFilePath(written);
                job.results.FName = written;
                job.results.HL7RevenueID = job.row.RevenueID;
                job.results.HL7RequestNum = job.row.RequestNum;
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

    reads.close();

    // 2. The batch's files on the disk, together; a file that cannot be flushed fails its order.
    QStringList temporaries;
    for (const OrderJob &job : std::as_const(jobs))
        if (job.outcome == GenerateOutcome::Written && !job.recovered)
            temporaries << job.orderTemp << job.backupTemp;
    const QHash<QString, QString> unsynced = syncFiles(temporaries);
    QList<Journal::Entry> notes;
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
            notes.append({job.results.FName, kWritten, journalText(job)});
    }

    // 3. Noted, on the disk, before anything is placed: from here a stop leaves each order
    //    delivered once. A note that cannot be written stops the batch; its files are kept
    //    until the journal is written without it (it may have reached the disk).
    try {
        journal.set(notes);
    } catch (const FileError &e) {
        for (OrderJob &job : jobs)
            if (job.outcome == GenerateOutcome::Written && !job.recovered)
                keepUntilUnnoted(job);
        return failAll(e.description());
    }
    removeUnnotedTemporaries();

    // 4. Placed; the orders written before a stop too, where their renames had not happened.
    QStringList directories;
    const auto flushLater = [&](const QString &path) {
        if (const QString dir = QFileInfo(path).path(); !directories.contains(dir))
            directories << dir;
    };
    for (OrderJob &job : jobs) {
        if (job.outcome != GenerateOutcome::Written)
            continue;
        try {
            job.failedPath = job.orderPath;
            if (!job.recovered || QFile::exists(job.orderTemp))
                placeFile(job.orderTemp, job.orderPath, IfExists::Replace);
            flushLater(job.orderPath);
        } catch (const std::exception &e) {
            // Not delivered: stays pending. Its files go once its note is closed on the disk.
            traceFailure(errorDescription(e), job.failedPath);
            job.outcome = GenerateOutcome::Failed;
            try {
                journal.finish(job.results.FName);
                removeTemporaries(job);
            } catch (const FileError &) {
                keepUntilUnnoted(job);
            }
            continue;
        }
        try {
            job.failedPath = job.backupPath;
            if (!job.backupTemp.isEmpty() && (!job.recovered || QFile::exists(job.backupTemp)))
                placeFile(job.backupTemp, job.backupPath, IfExists::Replace);
            if (!job.backupPath.isEmpty())
                flushLater(job.backupPath);
            if (!job.displacedTo.isEmpty())
                flushLater(job.displacedTo);
        } catch (const std::exception &e) {
            // The order reached the RIS: it is marked all the same, without its backup.
            traceFailure(errorDescription(e), job.failedPath);
            QFile::remove(job.backupTemp);
        }
    }

    // 5. Their directory entries on the disk before anything is marked. When that fails nothing
    //    is marked: the notes stay, and the next try marks the orders without second files.
    try {
        syncDirectories(directories);
    } catch (const FileError &e) {
        return failAll(e.description());
    }

    // 6. Every request of the batch marked, and its log row added, in one transaction.
    QStringList marked;
    try {
        if (!connection)
            throw DbError(QStringLiteral("No connection"));
        inTransaction(*connection, [&] {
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
        });
    } catch (const std::exception &e) {
        // Nothing of the batch is marked; the orders written stay noted in the journal, so the
        // next cycle marks them without writing them again.
        traceFailure(errorDescription(e), QString());
        for (OrderJob &job : jobs)
            if (job.outcome == GenerateOutcome::Written || job.outcome == GenerateOutcome::MarkedOnly)
                job.outcome = GenerateOutcome::Failed;
        return finishOutcomes();
    }

    for (const OrderJob &job : std::as_const(jobs))
        if (job.outcome == GenerateOutcome::Written && !job.recovered) metrics::orderWritten(job.row.SWFin == u"C");

    // 7. The notes closed, on the disk: a note that outlived its mark would keep a request whose
    //    status is reset from being written again. The requests are marked all the same when
    //    that fails (the journal is written anew before its next line).
    try {
        journal.finish(marked);
        lastBatchProblem().clear();
    } catch (const FileError &e) {
        reportBatchFailure(e.description());
    }
    return finishOutcomes();
}
GenerateOutcome GenerateOrderFile(Connection *connection, const OrderRequestRow &row, const ItemFilters &filters,
                                  OrderResults &results)
{
    return GenerateOrderFiles(connection, {row}, filters, results).value(0, GenerateOutcome::Failed);
}
