#include "Feeds.h"
#include "OrderMessage.h"

#include "CommLog.h"
#include "Globals.h"
#include "HL7Files.h"
#include "Metrics.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"


#include <exception>

namespace {

Connection *db()
{
    return &sessionConnection();
}

// The messages a queue procedure lists (with the RevenueID column where withRevenue); on a
// failure none, the failure traced after failurePrefix and reported as the server's.
QList<FeedRow> readFeed(const QString &statement, const QString &failurePrefix, bool withRevenue)
{
    QList<FeedRow> rows;
    try {
        const Recordset rs = db()->open(statement);
        rows.reserve(rs.recordCount());
        for (int r = 0; r < rs.recordCount(); ++r)
            rows.append({trimSpaces(rs.text(r, QStringLiteral("HL7"))), rs.text(r, QStringLiteral("FileName")),
                         rs.text(r, QStringLiteral("RequestNum")),
                         withRevenue ? rs.text(r, QStringLiteral("RevenueID")) : QString()});
    } catch (const std::exception &e) {
        const QString text = errorDescription(e);
        TraceLog(failurePrefix + text);
        ReportServerError(text);
        rows.clear();
    }
    return rows;
}

} // namespace

QList<FeedRow> PendingRequestMessages()
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("checkRequest"));
    return readFeed(QStringLiteral("RADIOLOGY..spRadioHL7Format '1'"), QStringLiteral("checkRequest  "), true);
}

void FileRequestMessage(const FeedRow &row)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("GenerateHL7File FileName:") + row.fileName + QStringLiteral(" Location:") + gblRequestDir);
    GenerateHL7File(row.hl7, row.fileName, gblRequestDir, QString(), QString());
    if (!gblGenerateFailed) metrics::orderWritten(row.hl7.contains(QLatin1String("ORC|CA|")));
    if (!gblGenerateFailed)
        MarkRequestSent(row.requestNum, row.revenueId);
}

QList<FeedRow> PendingEditPatientMessages()
{
    return readFeed(QStringLiteral("RADIOLOGY..spRadioHL7EditPatient '1'"), QStringLiteral("CheckEditPatient "), false);
}

void FileEditPatientMessage(const FeedRow &row)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("Edit Patient Found.") + row.hl7 + QStringLiteral(" ") + row.fileName
                 + QStringLiteral(" ") + gblRequestDir);
    GenerateEditHL7File(row.hl7, row.fileName, gblRequestDir, QString(), QString());
    if (!gblEditGenerateFailed)
        MarkEditPatientSent(row.requestNum);
}

void checkRequest()
{
    for (const FeedRow &row : PendingRequestMessages())
        FileRequestMessage(row);
}

void CheckEditPatient()
{
    for (const FeedRow &row : PendingEditPatientMessages())
        FileEditPatientMessage(row);
}

void MarkRequestSent(const QString &requestNum, const QString &revenueId)
{
    try {
        db()->execute(QStringLiteral("RADIOLOGY..spRadioHL7Format '2',") + sqlStr(requestNum) + QStringLiteral(",")
                      + sqlStr(revenueId));
    } catch (const std::exception &e) {
        DisplayAndLogError(errorDescription(e));
    }
}

void MarkEditPatientSent(const QString &sequenceNo)
{
    // The row's key is a number, and goes in as one.
    bool ok = false;
    const qint64 number = sequenceNo.trimmed().toLongLong(&ok);
    if (!ok) {
        DisplayAndLogError(QStringLiteral("The patient edit \"") + sequenceNo
                           + QStringLiteral("\" is not marked as sent: its sequence number is no number"));
        return;
    }
    try {
        db()->execute(QStringLiteral("UPDATE  RADIOLOGY..tbMasterHL7 SET    HL7Status = 'X'  WHERE   SequenceNo = ")
                      + sqlInt(number));
    } catch (const std::exception &e) {
        DisplayAndLogError(errorDescription(e));
    }
}

QDateTime GetServerDate()
{
    const Recordset rs = db()->open(QStringLiteral("SELECT GetDate() as ServerDate"));
    if (rs.recordCount() == 0)
        throw DbError(QStringLiteral("No server date"));
    const QString text = rs.text(0, QStringLiteral("serverdate"));
    return readDatabaseDateTime(text);
}

Recordset GetActiveRevenues()
{
    return db()->open(QStringLiteral(
        "SELECT Revenueid + '-' + Description[Description] FROM Radiology..tbradiologyrevenues WHERE active = '1'"));
}

void ResendOrder(const QString &requestNum, const QString &revenueId)
{
    db()->execute(QStringLiteral("RADIOLOGY..spRadioHL7Format '3',") + sqlStr(requestNum) + QStringLiteral(",")
                  + sqlStr(revenueId));
}
