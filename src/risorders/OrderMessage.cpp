/*
 * Builds the order message of one request and its log row. GetHL7 ties the parts together: it
 * gathers the request's order data, builds the message in the variant the client options pick,
 * derives the file name, and then either runs the log insert at once or leaves it in the results
 * for the order file writing. placerOrderNumber feeds the message, the file name and the log row,
 * so all three carry the same number. The module keeps no state of its own; GetHL7 sets the global
 * skip flag when the gathered order is skipped.
 */
#include "OrderMessage.h"

#include "ClientOptions.h"
#include "CommLog.h"
#include "Database.h"
#include "RadiologyCodes.h"

#include <QDateTime>

#include <exception>


namespace {

// Ends every segment except the OBR; buildOrderMessage also strips it from the diagnosis so that
// text cannot split the DG1 segment.
const QString kCrLf = QStringLiteral("\r\n");

// The form hl7LogStatement uses for both the transaction date and the export date.
QString sqlDate(const QDateTime &when)
{
    return sqlDateTime(when, true);
}

} // namespace

QString placerOrderNumber(const QString &requestNum, const QString &revenueId)
{
    bool numeric = false;
    requestNum.trimmed().toDouble(&numeric);
    return numeric && !requestNum.trimmed().isEmpty() ? requestNum + revenueId : requestNum;
}

// Only the exact text "C" gives CA; "c", " C" or an empty SWFin give NW.
QString orderControl(const QString &swfin)
{
    return swfin == QLatin1String("C") ? QStringLiteral("CA") : QStringLiteral("NW");
}

// The modality prefix, then the placer number, then the SWFin letter, with X for an empty SWFin.
// For example, request 1234 of revenue R with no SWFin gives the modality followed by "1234RX".
QString orderFileName(const QString &revenueId, const QString &requestNum, const QString &swfin)
{
    return hospitaldb::orderModality(revenueId) + placerOrderNumber(requestNum, revenueId)
        + (swfin.isEmpty() ? QStringLiteral("X") : swfin);
}

bool medavisVariant()
{
    const ClientOptions &options = ClientOptions::instance();
    return options.vesk() || options.medavis();
}

// Segments in order: MSH, PID, PV1, the allergy text, DG1 and IN1 (medavis only), ORC, OBR. MSH
// and ORC carry the same joined transaction date and time.
QString buildOrderMessage(const RadiologyOrderData &d, bool medavis)
{
    const OrderRequestRow &row = d.row;
    const QString modality = hospitaldb::orderModality(row.RevenueID);
    const QString placer = placerOrderNumber(row.RequestNum, row.RevenueID);
    const QString transDateTime = d.TranDateFormattedA + d.TranDateFormattedB;

    QString m = medavis ? QStringLiteral("MSH|^~\\&|RISRELAYON|KALDRAHIS|medavis RIS|MEDAVIS|")
                        : QStringLiteral("MSH|^~\\&|NOVARAD|KALDRAHIS|NOVARAD|NOVARADRIS|");
    m += transDateTime + QStringLiteral(" ||ORM^O01|") + d.DateWRequestNum + QStringLiteral("|P|2.3.1 ") + kCrLf;

    m += QStringLiteral("PID|1||") + row.HospNum + QStringLiteral("||") + d.PatName + QStringLiteral("||") + d.Bdate
        + QStringLiteral("|") + d.Sex + QStringLiteral("|||") + d.Address + QStringLiteral("||") + d.TelNum
        + QStringLiteral("^PRN^ph~") + d.CellNum + QStringLiteral("^ORN^CP") + kCrLf;

    m += QStringLiteral("PV1||") + d.PatientClass + QStringLiteral("|^") + d.Room + QStringLiteral("|||||")
        + d.RequestDoctorCode + QStringLiteral("^") + d.DocName + QStringLiteral("|||||||||||") + row.IDNum
        + QStringLiteral("|") + kCrLf;

    // Added as gathered; no segment ending is added here.
    m += d.Allergies;

    if (medavis) {
        QString diagnosis = d.Diagnosis;
        diagnosis.remove(kCrLf);
        m += QStringLiteral("DG1|1||^") + diagnosis + QStringLiteral("|") + kCrLf;
        m += QStringLiteral("IN1|1|||") + d.Company + QStringLiteral("|") + kCrLf;
    }

    m += QStringLiteral("ORC|") + orderControl(row.SWFin) + QStringLiteral("|") + placer
        + QStringLiteral("|||||||") + transDateTime + QStringLiteral("|") + d.Receptionist + QStringLiteral("^")
        + d.EmpName + QStringLiteral("||") + d.DocName + QStringLiteral("|") + kCrLf;

    QString description = d.Description;
    // '&' is the subcomponent separator declared in the MSH encoding characters "^~\&", so a
    // literal one in the description would split the field.
    description.replace(QLatin1Char('&'), QStringLiteral("AND"));
    m += QStringLiteral("OBR||") + placer + QStringLiteral("||") + modality + d.ItemCode + QStringLiteral("^")
        + description + QStringLiteral("|") + d.Priority + QStringLiteral("|") + d.RequestDate
        + QStringLiteral("|||||A||") + trimSpaces(d.ImagingReason + d.Remarks) + QStringLiteral("|||||||||||")
        + modality + QStringLiteral("|||^^^") + d.TranDateFormattedA + QStringLiteral("||||") + d.BriefHistory
        + QStringLiteral("|") + QStringLiteral("\r\x1c\r");
    return m;
}

// A skipped request is still logged, but with an empty request number and type and a NULL
// transaction date. Every value except the dates goes through sqlStr.
QString hl7LogStatement(const RadiologyOrderData &d, bool skipped, const QDateTime &exportDate)
{
    const OrderRequestRow &row = d.row;
    return QStringLiteral("INSERT INTO Radiology..tbHl7Logs (IDnum,RequestNum,Transdate,RevenueId,ItemID,Hospnum,"
                          "RefNum,ExportDate,HL7Type) VALUES (")
        + sqlStr(row.IDNum) + QStringLiteral(",")
        + sqlStr(skipped ? QString() : placerOrderNumber(row.RequestNum, row.RevenueID)) + QStringLiteral(",")
        + (skipped ? QStringLiteral("NULL") : sqlDate(d.TransDate)) + QStringLiteral(",") + sqlStr(row.RevenueID)
        + QStringLiteral(",") + sqlStr(d.ItemCode) + QStringLiteral(",") + sqlStr(row.HospNum)
        + QStringLiteral(",") + sqlStr(row.RefNum) + QStringLiteral(",") + sqlDate(exportDate)
        + QStringLiteral(",") + sqlStr(skipped ? QString() : orderControl(row.SWFin)) + QStringLiteral(")");
}

// LogStatement is cleared first, so no early return leaves the previous request's log row for the
// file writer. An empty request number returns before PatName and HospNum are cleared, so they
// keep their earlier values. An empty table name returns after they are cleared. The revenue and
// request fields are set before gathering, so they show even when nothing is found. NotFound
// returns with no log row at all.
QString GetHL7(Connection *connection, const OrderRequestRow &row, const ItemFilters &filters, OrderResults &results,
               bool forExport)
{
    results.LogStatement.clear();
    if (row.RequestNum.isEmpty())
        return QString();
    results.PatName.clear();
    results.HospNum.clear();
    if (row.RequestTableName.isEmpty())
        return QString();

    results.HL7RevenueID = row.RevenueID;
    results.HL7RequestNum = row.RequestNum;

    RadiologyOrderData data;
    const GatherOutcome outcome = gatherOrderData(connection, row, filters, data);
    if (outcome == GatherOutcome::NotFound)
        return QString();

    // A skipped order builds no message and no file name, but still reaches the log row below.
    const bool skipped = outcome == GatherOutcome::Skipped;
    if (skipped) {
        gblSkipHL7 = true;
    } else {
        results.HL7 = buildOrderMessage(data, medavisVariant());
        results.FName = orderFileName(row.RevenueID, row.RequestNum, row.SWFin);
        results.HL7RevenueID = row.RevenueID;
        results.PatName = data.PatName;
        results.HospNum = row.HospNum;
    }

    // For export, the row gets the current time and is only kept in results. Otherwise it runs at
    // once with an empty export date.
    const QString sql = hl7LogStatement(data, skipped, forExport ? QDateTime::currentDateTime() : QDateTime());
    if (forExport) {
        results.LogStatement = sql;
        return QString();
    }
    // A missing connection throws into the same handler. Database and standard errors are only
    // traced with the statement, so GetHL7 returns normally either way.
    try {
        if (!connection)
            throw DbError(QStringLiteral("No connection"));
        connection->execute(sql);
    } catch (const DbError &e) {
        TraceLog(QStringLiteral("Error on GetHL7 tbHl7Logs ") + e.description() + QStringLiteral(" ") + sql);
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("Error on GetHL7 tbHl7Logs ") + QString::fromLocal8Bit(e.what())
                 + QStringLiteral(" ") + sql);
    }
    return QString();
}

// Two indices move inward over spaces. Text made only of spaces gives the empty text, because from
// meets to.
QString trimSpaces(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}
