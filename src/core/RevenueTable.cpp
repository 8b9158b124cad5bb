/*
 * Loads the hospital's revenue rows into gblRevenues and looks them up there. loadRevenueTable
 * clears the globals, reads kLoadRevenuesSql, and checks each row's table names and code lists
 * against strict patterns before keeping it, because those values are pasted into later
 * statements. In vesk mode it adds a fixed "RI" revenue. It sets gblRevenueMax to the last index
 * even when a failure cut the load short. LoadRevenues runs it on the signed-in user's connection,
 * while ListedRequestTable, ListedResultTable and FindRevenue only read what it left.
 */
#include "RevenueTable.h"

#include "AppHooks.h"
#include "ClientOptions.h"
#include "Database.h"
#include "Globals.h"
#include "CommLog.h"
#include "UserSession.h"

#include <QRegularExpression>

#include <optional>


// Positions 0 to 10 give the fields in this order; any other position gives an empty string.
QString RevenueInfo::field(int position) const
{
    switch (position) {
    case 0: return RevenueID;
    case 1: return ResultTableName;
    case 2: return RequestTableName;
    case 3: return DICOMModality;
    case 4: return SectionName;
    case 5: return StatusSWFinField;
    case 6: return IncludeRevenue;
    case 7: return ExcludeRevenue;
    case 8: return HistoryTableName;
    case 9: return ExamTableName;
    case 10: return ExamCodeField;
    default: return QString();
    }
}

namespace {

// Names and lists of the revenue table go into statements as they are: a name must be a plain
// identifier and a revenue list a comma-separated list of quoted codes.
bool plainName(const QString &name)
{
    // "tbMRIResult" passes; "dbo.tbMRIResult" fails on the dot, and an empty name fails too.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

bool quotedCodes(const QString &list)
{
    // "'RI', 'CT'" passes; "RI" without quotes fails, and so does an empty list, which is why
    // callers skip blank lists before calling this.
    static const QRegularExpression codes(QStringLiteral("^\\s*'[A-Za-z0-9_-]+'(\\s*,\\s*'[A-Za-z0-9_-]+')*\\s*$"));
    return codes.match(list).hasMatch();
}

// The first column of r that cannot go into a statement (its name and value), or none.
std::optional<std::pair<QString, QString>> unsafeColumn(const RevenueInfo &r)
{
    // The names are checked in this order, so the first bad one is what gets reported. Empty names
    // pass.
    const std::pair<const char *, const QString *> names[] = {
        {"RequestTableName", &r.RequestTableName}, {"ResultTableName", &r.ResultTableName},
        {"HistoryTableName", &r.HistoryTableName}, {"StatusSWFinField", &r.StatusSWFinField}};
    for (const auto &[column, value] : names)
        if (!value->isEmpty() && !plainName(*value))
            return std::pair{QString::fromLatin1(column), *value};
    if (!r.IncludeRevenue.trimmed().isEmpty() && !quotedCodes(r.IncludeRevenue))
        return std::pair{QStringLiteral("IncludeRevenue"), r.IncludeRevenue};
    if (!r.ExcludeRevenue.trimmed().isEmpty() && !quotedCodes(r.ExcludeRevenue))
        return std::pair{QStringLiteral("ExcludeRevenue"), r.ExcludeRevenue};
    return std::nullopt;
}

// The exam table and its code column go into the export's statements as names, and the name
// column is the code column without its last two letters: a revenue whose exam names are not
// plain names keeps its other work and names no exam. Returns the column that failed, if any.
std::optional<std::pair<QString, QString>> takeExamNames(RevenueInfo &r, const QString &table, const QString &codeField)
{
    // Both names are cleared first, so a failure leaves the revenue naming no exam.
    r.ExamTableName.clear();
    r.ExamCodeField.clear();
    // Both empty is the ordinary case of no exam and is not logged; only one of them empty fails
    // plainName below and is logged.
    if (table.isEmpty() && codeField.isEmpty())
        return std::nullopt;
    if (!plainName(table))
        return std::pair{QStringLiteral("ExamTableName"), table};
    // The code field needs more than two characters so that a name column remains after dropping
    // two: "ExamCode" leaves "ExamCo", while "ID" is refused.
    if (!plainName(codeField) || codeField.size() <= 2 || !plainName(codeField.chopped(2)))
        return std::pair{QStringLiteral("ExamCodeField"), codeField};
    r.ExamTableName = table;
    r.ExamCodeField = codeField;
    return std::nullopt;
}

void logLeftOut(const RevenueInfo &r, const std::pair<QString, QString> &bad, const QString &consequence)
{
    // Each row left out or stripped of its exam is logged as an error under kRelayon.
    WriteCommLog(kRelayon,
                 QStringLiteral("Revenue ") + r.RevenueID + QStringLiteral(" of radiology..tbradiologyrevenues ")
                     + consequence + QStringLiteral(": its ") + bad.first + QStringLiteral(" holds \"") + bad.second
                     + QStringLiteral("\", which cannot go into a statement"),
                 kLogError, kRelayon, kRelayon);
}

// A column of the row, empty when the table has no such column.
QString optionalField(const Recordset &rs, const QString &column)
{
    // A table without the exam columns gives empty names, which takeExamNames takes as no exam,
    // without a log entry.
    return rs.columnIndex(column) >= 0 ? rs.field(column) : QString();
}

} // namespace

QString loadRevenueTable(Connection *connection, bool vesk)
{
    // The globals are cleared before the try, so on a failure they hold only the rows read before
    // it.
    gblRevenues.clear();
    gblRevenueMax = -1;
    QString error;
    try {
        // With no connection the load fails through the same catch, and its text is returned as
        // the error.
        if (!connection)
            throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
        Recordset rs = connection->open(kLoadRevenuesSql);
        // The cap of 32767 rows keeps the last index within the qint16 that gblRevenueMax is given
        // at the end.
        for (; !rs.eof() && gblRevenues.size() < 32767; rs.moveNext()) {
            if (rs.field(QStringLiteral("RequestTableName")).isEmpty())
                continue;
            RevenueInfo r;
            r.RevenueID = rs.field(QStringLiteral("RevenueID"));
            r.ResultTableName = rs.field(QStringLiteral("ResultTableName"));
            r.RequestTableName = rs.field(QStringLiteral("RequestTableName"));
            r.DICOMModality = rs.field(QStringLiteral("DICOMModality"));
            r.SectionName = rs.field(QStringLiteral("SectionName"));
            r.StatusSWFinField = rs.field(QStringLiteral("StatusSWFinField"));
            // An empty status field defaults to "SWFin" before the names are checked.
            if (r.StatusSWFinField.isEmpty())
                r.StatusSWFinField = QStringLiteral("SWFin");
            r.IncludeRevenue = rs.field(QStringLiteral("IncludeRevenue"));
            r.ExcludeRevenue = rs.field(QStringLiteral("ExcludeRevenue"));
            r.HistoryTableName = rs.field(QStringLiteral("HistoryTableName"));
            // Unsafe names or lists drop the whole row, while bad exam names only drop the exam.
            if (const auto bad = unsafeColumn(r)) {
                logLeftOut(r, *bad, QStringLiteral("is left out"));
                continue;
            }
            if (const auto bad = takeExamNames(r, optionalField(rs, QStringLiteral("ExamTableName")),
                                               optionalField(rs, QStringLiteral("ExamCodeField"))))
                logLeftOut(r, *bad, QStringLiteral("names no exam in the export"));
            gblRevenues.append(r);
        }
        // The fixed "RI" revenue is added only while the list has room under the same cap.
        if (vesk && gblRevenues.size() < 32767) {
            RevenueInfo ri;
            ri.RevenueID = QStringLiteral("RI");
            ri.ResultTableName = QStringLiteral("tbMRIResult");
            ri.RequestTableName = QStringLiteral("tbMRIRequest1");
            ri.StatusSWFinField = QStringLiteral("SWFin");
            ri.IncludeRevenue = QStringLiteral("'RI'");
            ri.HistoryTableName = QStringLiteral("tbMRIResultHistory");
            // The exam table of the database's "RI" row that names one.
            for (Recordset exam = connection->open(kRiExamTableSql); !exam.eof(); exam.moveNext()) {
                if (exam.field(QStringLiteral("ExamTableName")).isEmpty())
                    continue;
                if (const auto bad = takeExamNames(ri, exam.field(QStringLiteral("ExamTableName")),
                                                   exam.field(QStringLiteral("ExamCodeField"))))
                    logLeftOut(ri, *bad, QStringLiteral("names no exam in the export"));
                break;
            }
            gblRevenues.append(ri);
        }
    } catch (const DbError &e) {
        error = e.description();
        if (error.isEmpty())
            error = QStringLiteral("Unknown error");
    }
    // An empty list leaves gblRevenueMax at -1.
    gblRevenueMax = qint16(gblRevenues.size() - 1);
    return error;
}

void LoadRevenues()
{
    // With no signed-in user the connection is null, so the load fails and the error is shown in
    // the alert.
    Connection *connection = gblUser ? gblUser->SQLConnection() : nullptr;
    const QString error = loadRevenueTable(connection, ClientOptions::instance().vesk());
    if (!error.isEmpty())
        Alert(QStringLiteral("LoadRevenues ") + error);
}

QString ListedRequestTable(const QString &revenueId, const QString &table)
{
    // The given table is returned only when a revenue with this id lists it as its request table;
    // an empty table never matches.
    for (const RevenueInfo &r : std::as_const(gblRevenues))
        if (r.RevenueID == revenueId && !table.isEmpty() && r.RequestTableName == table)
            return table;
    return QString();
}

QString ListedResultTable(const QString &revenueId, const QString &table)
{
    for (const RevenueInfo &r : std::as_const(gblRevenues))
        if (r.RevenueID == revenueId && !table.isEmpty() && r.ResultTableName == table)
            return table;
    return QString();
}

const RevenueInfo *FindRevenue(const QString &code)
{
    // The loop stops at both gblRevenueMax and the list's size. RevenueID is upper-cased but code
    // is not, so only an upper-case code can match. The pointer refers into gblRevenues and cannot
    // be used after the next load clears it.
    for (int i = 0; i <= gblRevenueMax && i < gblRevenues.size(); ++i) {
        if (gblRevenues[i].RevenueID.toUpper() == code)
            return &gblRevenues[i];
    }
    return nullptr;
}
