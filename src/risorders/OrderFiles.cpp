#include "OrderFiles.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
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

// Writes the message and CR LF in Latin-1 under a temporary name, then renames it into place.
void writeOrderFile(const QString &path, const QString &message)
{
    writeFileAtomically(path, (message + QStringLiteral("\r\n")).toLatin1(), IfExists::Replace);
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

GenerateOutcome GenerateOrderFile(Connection *connection, const OrderRequestRow &row, const ItemFilters &filters,
                                  OrderResults &results)
{
    QString path;
    try {
        results.clearFields();
        gblSkipHL7 = false;
        GetHL7(connection, row, filters, results, true);

        const bool skipped = gblSkipHL7;
        if (!skipped) {
            if (gblRequestDir.trimmed().isEmpty())
                return GenerateOutcome::NothingDone;
            if (results.FName.isEmpty() || results.HL7RevenueID.isEmpty() || results.HL7RequestNum.isEmpty()
                || results.HL7.isEmpty()) {
                TraceLog(QStringLiteral("none generated for ") + row.RequestNum);
                return GenerateOutcome::NothingDone;
            }

            path = orderFilePath(results.FName);
            if (QFile::exists(path))
                TraceLog(QStringLiteral("File already exists")); // replaced by the rename below
            writeOrderFile(path, results.HL7);

            const QDateTime when = now();
            path = backupFolder(when);
            QDir().mkpath(path);

            path = backupFilePath(when, results);
            if (QFile::exists(path)) {
                TraceLog(QStringLiteral("Bak File already exists"));
                const QFileInfo displaced(displacedBackupPath(when, results.FName));
                moveFile(path, displaced.path(), displaced.fileName(), IfExists::KeepBoth);
            }
            writeOrderFile(path, results.HL7);
        }

        if (!connection)
            throw DbError(QStringLiteral("No connection"));
        // The log row of the message, now that it is written (a failure is traced, as GetHL7
        // does, and does not keep the request from being marked).
        if (!results.LogStatement.isEmpty()) {
            try {
                connection->execute(results.LogStatement);
            } catch (const DbError &e) {
                TraceLog(QStringLiteral("Error on GetHL7 tbHl7Logs ") + e.description() + QStringLiteral(" ")
                         + results.LogStatement);
            }
        }
        for (const QString &sql : markRequestStatements(results.HL7RevenueID, results.HL7RequestNum)) {
            connection->execute(sql);
            if (TraceEnabled())
                TraceLog(sql);
        }
        TraceLog(QStringLiteral("Done ") + results.FName);
        return skipped ? GenerateOutcome::MarkedOnly : GenerateOutcome::Written;
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("cmdGenerateHL7_Click ") + errorDescription(e) + QStringLiteral(" FileName:") + path);
    }
    return GenerateOutcome::Failed;
}
