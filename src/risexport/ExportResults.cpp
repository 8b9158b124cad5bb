/*
 * Builds the SQL of the result listing and of each export step, and runs both the listing and the
 * export one unit per event-loop turn. Search checks the two date boxes, then searchStep adds one
 * revenue's part per turn, and runListing opens the UNION ALL statement and keeps its columns and
 * rows as text. GetHL7Result loads the revenues, then exportRow turns one listed row per turn into
 * a RowWork, and runSteps walks that row's steps. A failing step leaves m_work in place so that
 * askAfterFailure can resume at the next step, and exportEnd writes the collected bytes. m_mode
 * keeps a second run out while one is going, and gblStopProcessing is shared with Stop.
 */
#include "ExportResults.h"

#include "ClientOptions.h"
#include "CommLog.h"
#include "Database.h"
#include "AppHooks.h"
#include "Errors.h"
#include "Globals.h"
#include "ResultExportFile.h"
#include "SafeFiles.h"
#include "SessionConnection.h"
#include "UserSession.h"

#include <QTimer>

#include <exception>
#include <tuple>

namespace {

// Every line of the file, the header included, ends with this before it is appended to m_bytes.
const QString kCrLf = QStringLiteral("\r\n");

// Walks a null-terminated array of C strings. The comparison is case-sensitive, so "xr" does not
// match "XR". An array holding only the null gives false.
bool isOneOf(const QString &code, const char *const *codes)
{
    for (; *codes; ++codes)
        if (code == QLatin1String(*codes))
            return true;
    return false;
}

// Every step that needs the revenue classes goes through here. Without a user session this throws
// a DbError, which the step's catch turns into the failure box.
KaldraClassesLib &classes()
{
    if (!gblUser)
        throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
    return *gblUser->KALDRAClasses();
}

} // namespace

// One parenthesised SELECT for one revenue. Every part has the same columns in the same order,
// which UNION ALL needs. Where no StudyUID is read, '' AS StudyUID keeps the column count.
QString exportListingPart(const RevenueInfo &rev, const ExportSearchFilter &f, bool vesk, const QString &afterDate,
                          const QString &beforeDate)
{
    // StudyUID is read from the request table only when vesk is set and the request table is none
    // of the three named here.
    const bool studyUid = vesk && rev.RequestTableName != u"tbOBULRequest" && rev.RequestTableName != u"tbMammoMaster"
                          && rev.RequestTableName != u"tbMRIRequest1";
    // TOP 10 applies to each part, not to the whole listing. With three revenues listed, up to 30
    // rows can come back.
    QString part = QStringLiteral("( SELECT ") + (f.top10 ? QStringLiteral(" TOP 10  ") : QString())
        + QStringLiteral(" ") + sqlStr(rev.RevenueID) + QStringLiteral(" AS REVENUEID") + QStringLiteral(",")
        + QStringLiteral(" R.HospNum,R.IDNum,R.RequestNum,R.TransDate,R.ItemCode   ") + QStringLiteral(",RS.")
        + rev.StatusSWFinField + QStringLiteral(" AS SWFin ") + QStringLiteral(",") + sqlStr(rev.RequestTableName)
        + QStringLiteral(" AS RequestTableName") + QStringLiteral(",") + sqlStr(rev.RevenueID)
        + QStringLiteral(" + R.ItemCode AS REVItemCode ")
        + QStringLiteral(",convert(varchar(10),R.TransDate,104) AS TransDateConv")
        + QStringLiteral(",R.RequestDoctorCode AS RequestDoctorCode")
        + (studyUid ? QStringLiteral(",RS.StudyUID") : QStringLiteral(",'' AS StudyUID"))
        + QStringLiteral(",convert(varchar(10),R.ResultDate,104) AS ReportDate") + QStringLiteral(",R.RadCode AS RadCode")
        + QStringLiteral(",'' AS Interpretation") + QStringLiteral(",'' AS InterpretationText")
        + QStringLiteral(",convert(varchar(10),R.ExamDate,104) AS ExamDate")
        + QStringLiteral(",convert(varchar(10),R.ResultDate,104) AS ResultDate")
        + QStringLiteral(",convert(varchar(10),R.VerifyDate,104) AS VerifyDate")
        + QStringLiteral(",convert(varchar(10),RS.TransDate,104) AS ExamDateReq")
        + QStringLiteral(",ResultDate AS SortbyDate") + QStringLiteral(",") + sqlStr(rev.ResultTableName)
        + QStringLiteral(" AS ResultTableName ") + QStringLiteral(" FROM       RADIOLOGY..") + rev.ResultTableName
        + QStringLiteral(" AS R  WITH (NOLOCK)  ") + QStringLiteral(" LEFT OUTER JOIN RADIOLOGY..")
        + rev.RequestTableName + QStringLiteral(" AS RS WITH (NOLOCK) ON RS.RequestNum = R.RequestNum   ")
        + QStringLiteral(" WHERE 1=1 ");
    // Each filter box that is not empty adds one AND condition. With every box empty, only the
    // date bounds limit the listing.
    if (!f.HospNum.isEmpty())
        part += QStringLiteral(" AND R.[HospNum]=") + sqlStr(f.HospNum) + QStringLiteral(" ");
    if (!f.IDNum.isEmpty())
        part += QStringLiteral(" AND R.[IDNum]=") + sqlStr(f.IDNum) + QStringLiteral(" ");
    if (!f.RefNum.isEmpty())
        part += QStringLiteral(" AND R.[RefNum]=") + sqlStr(f.RefNum) + QStringLiteral(" ");
    if (!f.RequestNum.isEmpty())
        part += QStringLiteral(" AND r.[RequestNum]=") + sqlStr(f.RequestNum) + QStringLiteral(" ");
    if (!f.SWFin.isEmpty())
        part += QStringLiteral(" AND [") + rev.StatusSWFinField + QStringLiteral("]=") + sqlStr(f.SWFin)
                + QStringLiteral(" ");
    // The after bound is inclusive and the before bound is exclusive. After A and before B list
    // results with A <= ResultDate < B.
    if (!afterDate.isEmpty())
        part += QStringLiteral(" AND R.ResultDate >= ") + sqlStr(afterDate);
    if (!beforeDate.isEmpty())
        part += QStringLiteral(" AND R.ResultDate < ") + sqlStr(beforeDate);
    return part + QStringLiteral(")");
}

// With no parts, for example when the RevenueID filter matches no revenue, the empty result tells
// runListing to open nothing.
QString exportListingStatement(const QStringList &parts)
{
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("SELECT * FROM (") + parts.join(QStringLiteral(" UNION ALL "))
           + QStringLiteral(") AS Results ORDER BY ExamDate ASC ");
}

QString infectedSql(const QString &requestNum)
{
    return QStringLiteral("SELECT requestnum from bac..tbris_infected WITH (NOLOCK) WHERE requestnum=")
           + sqlStr(requestNum);
}

QString patientSql(const QString &hospNum)
{
    QString sql = QStringLiteral("SELECT TOP 1 HospNum,LastName,FirstName,MiddleName, ")
                  + QStringLiteral(" CONVERT(VARCHAR(10),BirthDate,104) as BDATE,Sex,CellNum,");
    // Hospital numbers starting with 'T' are read from the cash patient table, with Town in the
    // address and an empty TelNum. All others are read from TBMaster, with Province. Both branches
    // give the same column names, which the Patient step reads by name.
    if (hospNum.startsWith(u'T'))
        sql += QStringLiteral(" RTRIM(LTRIM(ISNULL(HouseStreet,''))) + ' ' + RTRIM(LTRIM(ISNULL(Barangay,''))) + ' ' + "
                              "RTRIM(LTRIM(ISNULL(Town,    ''))) [Address],'' TelNum,ZipCode ")
               + QStringLiteral(" FROM PATIENT_DATA..tbCashPatient WITH (NOLOCK) ");
    else
        sql += QStringLiteral(" RTRIM(LTRIM(ISNULL(HouseStreet,''))) + ' ' + RTRIM(LTRIM(ISNULL(Barangay,''))) + ' ' + "
                              "RTRIM(LTRIM(ISNULL(Province,''))) [Address],TelNum,ZipCode ")
               + QStringLiteral(" FROM PATIENT_DATA..TBMaster WITH (NOLOCK)");
    return sql + QStringLiteral("  WHERE  HOSPNUM=") + sqlStr(hospNum);
}

// nameColumn, examTable and codeColumn go into the statement as given; the ExamName step takes
// them from the revenue classes.
QString examNameSql(const QString &nameColumn, const QString &examTable, const QString &codeColumn,
                    const QString &itemCode)
{
    return QStringLiteral("SELECT TOP 1 ") + nameColumn + QStringLiteral(" FROM BUILD_FILE..") + examTable
           + QStringLiteral("  WITH (NOLOCK) ") + QStringLiteral(" WHERE ") + codeColumn + QStringLiteral(" =")
           + sqlStr(itemCode);
}

QString doctorSql(const QString &doctorCode)
{
    return QStringLiteral("SELECT TOP 1  isnull(D.LastName,'') + ', ' + isnull(D.Firstname,'') + ' ' + "
                          "isnull(D.MiddleName,'') as DocName FROM BUILD_FILE..tbCoDoctor AS D WITH (NOLOCK) ")
           + QStringLiteral(" WHERE DoctorID =") + sqlStr(doctorCode);
}

QString reportSql(const QString &resultTable, const QString &requestNum)
{
    return QStringLiteral("SELECT TOP 1 Interpretation,InterpretationPureText  ") + QStringLiteral(" FROM  RADIOLOGY..")
           + resultTable + QStringLiteral(" AS R WITH (NOLOCK)  ") + QStringLiteral(" WHERE RequestNum =")
           + sqlStr(requestNum);
}

// ---------------------------------------------------------------------------------------------

// One listed result on its way into the file: the values read from the listing, the steps
// done so far and the line's values.
struct ExportResults::RowWork {
    // runSteps runs these in declaration order by incrementing step, so reordering the enum
    // changes the order of the lookups. Write must stay last so that a line is written only after
    // every lookup.
    enum Step { Infected, Patient, ExamName, Referrer, Radiologist, Report, Write, Done };
    // An int, so that runSteps can advance it with ++ past each step.
    int step = Infected;
    // Set only by the Infected step. It ends the loop before Write, so the row leaves no line in
    // the file.
    bool skipped = false;
    QString REVENUEID, HospNum, IDNum, RequestNum, ItemCode, RequestDoctorCode, StudyUID, RadCode, ExamDate,
        ResultDate, VerifyDate, ExamDateReq, ResultTableName, REVItemCode;
    // Kept apart from line because the Write step normalises them into line.phone and line.mobile.
    QString telNum, cellNum;
    ExportLine line;
};

ExportResults::ExportResults(QObject *parent) : QObject(parent)
{
}

ExportResults::~ExportResults()
{
    // Frees a row left in progress when the engine is destroyed during an export.
    delete m_work;
}

// Finds the column by name, ignoring case. An unknown column gives an empty string, and so does a
// row shorter than the column list, through value(). row must be a valid index into m_rows.
QString ExportResults::cell(int row, const char *column) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return m_rows[row].value(c);
    return QString();
}

// Only sets the flag. The running listing or export sees it at its next unit, which is queued by a
// timer, so the click is served between units.
void ExportResults::Stop()
{
    gblStopProcessing = true;
}

// ---------------------------------------------------------------------------------------------
// The listing.

void ExportResults::Search()
{
    if (busy())
        return;
    QString after, before;
    // Checks the after and before boxes in turn, writing each valid date's SQL text through out
    // into after or before.
    for (const auto &[text, caption, out] : {std::tuple{filter.AfterDate, "After Date", &after},
                                             std::tuple{filter.BeforeDate, "Before Date", &before}}) {
        // A box that is empty or holds only blanks sets no bound.
        if (text.trimmed().isEmpty())
            continue;
        const std::optional<OperatorDate> when = readOperatorDate(text);
        if (!when) {
            // The listing of an earlier search goes: nothing may be exported that this search
            // did not list.
            m_columns.clear();
            m_rows.clear();
            m_statement.clear();
            emit searchFinished();
            if (inform)
                inform(operatorDateRefusal(QLatin1String(caption), text));
            return;
        }
        *out = when->sqlText();
    }
    m_mode = Mode::Searching;
    WaitCursor(true);
    m_afterSql = after;
    m_beforeSql = before;
    // Read once per search, so that every part of this listing uses the same client selection.
    m_vesk = ClientOptions::instance().vesk();
    m_columns.clear();
    m_rows.clear();
    m_parts.clear();
    m_statement.clear();
    m_revenue = 0;
    // Clears a Stop left over from an earlier run. Otherwise the new search would end after its
    // first turn.
    gblStopProcessing = false;
    emit searchStarted();
    // Search returns at once; the parts are built from the event loop.
    QTimer::singleShot(0, this, &ExportResults::searchStep);
}

void ExportResults::searchStep()
{
    // Revenues excluded by the RevenueID filter are skipped within the same turn, and the loop
    // breaks after adding one part. Each turn therefore adds at most one part. For example, with
    // RevenueID "CT", every other revenue before it is passed over in a single turn.
    while (m_revenue < gblRevenues.size()) {
        const RevenueInfo &rev = gblRevenues[m_revenue++];
        if (!filter.RevenueID.isEmpty() && filter.RevenueID != rev.RevenueID)
            continue;
        m_parts << exportListingPart(rev, filter, m_vesk, m_afterSql, m_beforeSql);
        // Traces the whole statement built so far on every turn.
        if (TraceEnabled())
            TraceLog(m_parts.join(QStringLiteral(" UNION ALL ")));
        break;
    }
    // Stop does not discard the parts: those built so far are still run, so a stopped search lists
    // the revenues it reached.
    if (gblStopProcessing || m_revenue >= gblRevenues.size())
        runListing();
    else
        QTimer::singleShot(0, this, &ExportResults::searchStep);
}

void ExportResults::runListing()
{
    m_statement = exportListingStatement(m_parts);
    // With no parts nothing is opened, the listing stays empty, and searchFinished is still
    // emitted.
    if (!m_statement.isEmpty()) {
        try {
            const Recordset rs = sessionConnection().open(m_statement);
            m_columns = rs.columnNames();
            // Every value is taken as text; the export reads them back by column name through
            // cell().
            for (int r = 0; r < rs.recordCount(); ++r) {
                QStringList line;
                line.reserve(rs.fieldCount());
                for (int c = 0; c < rs.fieldCount(); ++c)
                    line << rs.text(r, c);
                m_rows << line;
            }
        } catch (const std::exception &e) {
            m_columns.clear();
            m_rows.clear();
            TraceLog(QStringLiteral("Search ") + errorDescription(e) + QStringLiteral(" ") + m_statement);
        }
    }
    // The mode goes back to Idle before the signal, so handlers of searchFinished see busy()
    // false.
    m_mode = Mode::Idle;
    WaitCursor(false);
    emit searchFinished();
}

// ---------------------------------------------------------------------------------------------
// The export.

void ExportResults::GetHL7Result()
{
    if (busy())
        return;
    // The export works on the rows of the last listing. With no rows, exportRow ends at once and a
    // file holding only the header is written.
    m_mode = Mode::Exporting;
    WaitCursor(true);
    m_exportRow = 0;
    m_current = 0;
    m_failure.clear();
    delete m_work;
    m_work = nullptr;
    emit exportStarted();
    // The file name is taken once, at the start, to the minute. An export in the same minute as an
    // earlier one replaces that file (IfExists::Replace).
    m_path = exportFilePath(QDateTime::currentDateTime());
    m_bytes = (exportHeaderLine() + kCrLf).toLatin1();
    gblStopProcessing = false;
    try {
        // If loading the revenues fails, m_work is null, so a Yes in the box goes on to exportRow
        // at the first row, and a No ends without a file.
        classes().LoadRevenues();
    } catch (const std::exception &e) {
        m_failure = errorDescription(e);
        QTimer::singleShot(0, this, &ExportResults::askAfterFailure);
        return;
    }
    QTimer::singleShot(0, this, &ExportResults::exportRow);
}

void ExportResults::exportRow()
{
    // Both the end of the rows and a Stop end with writeFile true, so the lines made so far are
    // written.
    if (gblStopProcessing || m_exportRow >= m_rows.size()) {
        exportEnd(true);
        return;
    }
    const int r = m_exportRow;
    // One-based, for lblCurrent and the grid selection.
    m_current = r + 1;
    emit currentRowChanged(m_current);

    auto *w = new RowWork;
    w->REVENUEID = cell(r, "REVENUEID");
    w->HospNum = cell(r, "HospNum");
    w->IDNum = cell(r, "IDNum");
    w->RequestNum = cell(r, "RequestNum");
    w->ItemCode = cell(r, "ItemCode");
    w->RequestDoctorCode = cell(r, "RequestDoctorCode");
    w->StudyUID = cell(r, "StudyUID");
    w->RadCode = cell(r, "RadCode");
    w->ExamDate = cell(r, "ExamDate");
    w->ResultDate = cell(r, "ResultDate");
    w->VerifyDate = cell(r, "VerifyDate");
    w->ExamDateReq = cell(r, "ExamDateReq");
    w->ResultTableName = cell(r, "ResultTableName");
    w->REVItemCode = cell(r, "REVItemCode");
    // A row lacking any of these three keys is passed over without a line or a message.
    if (w->HospNum.isEmpty() || w->IDNum.isEmpty() || w->RequestNum.isEmpty()) {
        delete w;
        ++m_exportRow;
        QTimer::singleShot(0, this, &ExportResults::exportRow);
        return;
    }
    w->line.patientId = w->HospNum;
    w->line.examId = w->REVItemCode;
    // When the listing's ExamDate is empty, the request's TransDate (ExamDateReq) is used.
    w->line.examDate = w->ExamDate.isEmpty() ? w->ExamDateReq : w->ExamDate;
    // The report date prefers VerifyDate and falls back to ResultDate.
    w->line.reportDate = w->VerifyDate.isEmpty() ? w->ResultDate : w->VerifyDate;
    w->line.studyUid = w->StudyUID;
    w->line.requestNum = w->RequestNum;
    // m_work must be set before the steps run, because askAfterFailure uses it to tell a row
    // failure from a revenue-loading failure.
    m_work = w;
    continueRow();
}

void ExportResults::continueRow()
{
    if (!runSteps()) {
        // The box waits for the operator between two units, with no statement pending.
        QTimer::singleShot(0, this, &ExportResults::askAfterFailure);
        return;
    }
    // The row is finished, either written or skipped by the Infected step.
    delete m_work;
    m_work = nullptr;
    ++m_exportRow;
    QTimer::singleShot(0, this, &ExportResults::exportRow);
}

bool ExportResults::runSteps()
{
    RowWork &w = *m_work;
    while (w.step != RowWork::Done && !w.skipped) {
        // The step is advanced before it runs, so after a failure and a Yes, continueRow resumes
        // at the following step and the failed step's values stay empty. For example, if Patient
        // throws, ExamName runs next, and Write later writes the line with empty patient fields
        // and a phone of "NONE".
        const int step = w.step++;
        try {
            switch (step) {
            case RowWork::Infected: {
                static const char *const infectedRevenues[] = {"XR", "CT", "US", "RI", nullptr};
                // Only with vesk set and a revenue among the four listed is the infected table
                // asked. A hit leaves the row without a line.
                if (ClientOptions::instance().vesk() && isOneOf(w.REVENUEID, infectedRevenues)
                    && sessionConnection().open(infectedSql(w.RequestNum)).recordCount() > 0) {
                    TraceLog(QStringLiteral("Skipping ") + w.RequestNum);
                    w.skipped = true;
                }
                break;
            }
            case RowWork::Patient: {
                const Recordset rs = sessionConnection().open(patientSql(w.HospNum));
                // When no patient is found, the fields stay empty and the line is still written.
                if (rs.recordCount() > 0) {
                    auto v = [&](const char *name) { return rs.text(0, QLatin1String(name)); };
                    // The first and middle names are joined by a space. An empty middle name
                    // leaves a trailing blank, which exportQuoted removes.
                    w.line.firstName = v("FirstName").trimmed() + u' ' + v("MiddleName").trimmed();
                    w.line.lastName = v("LastName");
                    w.line.birthDate = v("Bdate");
                    // An empty Sex is written as "U".
                    w.line.sex = v("Sex").isEmpty() ? QStringLiteral("U") : v("Sex");
                    w.line.street = v("Address");
                    w.telNum = v("TelNum");
                    w.cellNum = v("CellNum");
                    w.line.postCode = v("ZipCode").trimmed();
                }
                break;
            }
            case RowWork::ExamName: {
                KaldraClassesLib &lib = classes();
                QString examTable, codeColumn;
                // The first revenue entry whose column 0 equals the row's REVENUEID gives the exam
                // table and code column, read from columns 5 and 6.
                for (int i = 0; i <= lib.tbRadiologyrevenuesSize(); ++i) {
                    if (lib.GetRadiologyRevenue(0, i) == w.REVENUEID) {
                        examTable = lib.GetRadiologyRevenue(5, i);
                        codeColumn = lib.GetRadiologyRevenue(6, i);
                        break;
                    }
                }
                // With no matching revenue or no item code, no statement is sent and examName
                // stays empty.
                if (!examTable.isEmpty() && !w.ItemCode.isEmpty()) {
                    // The name column is the code column without its last two characters. A code
                    // column of 10 characters gives a name column of 8.
                    const QString nameColumn = codeColumn.left(codeColumn.size() - 2);
                    const Recordset rs =
                        sessionConnection().open(examNameSql(nameColumn, examTable, codeColumn, w.ItemCode));
                    if (rs.recordCount() > 0)
                        w.line.examName = rs.text(0, nameColumn);
                }
                break;
            }
            case RowWork::Referrer:
            case RowWork::Radiologist: {
                // One case serves both steps; the step chooses both the code read and the field
                // filled.
                const QString code = step == RowWork::Referrer ? w.RequestDoctorCode : w.RadCode;
                // An empty code sends no statement and leaves the field empty.
                if (code.isEmpty())
                    break;
                const Recordset rs = sessionConnection().open(doctorSql(code));
                if (rs.recordCount() > 0)
                    (step == RowWork::Referrer ? w.line.referrer : w.line.radiologist) =
                        rs.text(0, QStringLiteral("DocName"));
                break;
            }
            case RowWork::Report: {
                // The listing hands the result table back: it goes into the statement only as
                // the result table of the row's revenue.
                const QString resultTable = ListedResultTable(w.REVENUEID, w.ResultTableName);
                // When ListedResultTable gives no table, no statement is sent.
                const Recordset rs = resultTable.isEmpty()
                                         ? Recordset()
                                         : sessionConnection().open(reportSql(resultTable, w.RequestNum));
                // A missing report is only traced; the line is still written, without
                // interpretation.
                if (rs.recordCount() == 0) {
                    TraceError(QStringLiteral("Cannot load interpretation for ") + w.RequestNum + QStringLiteral(" on ")
                               + w.ResultTableName);
                } else {
                    w.line.interpretation = rs.text(0, QStringLiteral("Interpretation"));
                    w.line.interpretationText = rs.text(0, QStringLiteral("InterpretationPureText"));
                }
                break;
            }
            case RowWork::Write:
                // The numbers are normalised also when no patient was found.
                w.line.phone = exportPhone(w.telNum);
                w.line.mobile = exportMobile(w.cellNum);
                // The line only goes into memory; nothing reaches the disk until exportEnd.
                // Characters outside Latin-1 become '?' in toLatin1.
                m_bytes += (exportDataLine(w.line) + kCrLf).toLatin1();
                break;
            }
        } catch (const std::exception &e) {
            m_failure = errorDescription(e);
            return false;
        }
    }
    return true;
}

void ExportResults::askAfterFailure()
{
    // Without an askContinue callback, the answer counts as No and the export ends without a file.
    const bool goOn = askContinue && askContinue(QStringLiteral("GetHL7Result ") + m_failure + QStringLiteral(". Continue?"));
    if (!goOn) {
        exportEnd(false);
        return;
    }
    // A set m_work means a row step failed, so continueRow resumes that row. A null m_work means
    // loading the revenues failed, so the rows start.
    if (m_work)
        QTimer::singleShot(0, this, &ExportResults::continueRow);
    else
        QTimer::singleShot(0, this, &ExportResults::exportRow);
}

// writeFile is false only after a No in the box; the collected bytes are then dropped.
void ExportResults::exportEnd(bool writeFile)
{
    delete m_work;
    m_work = nullptr;
    QString written;
    QString failure;
    if (writeFile) {
        try {
            // written holds the path that writeFileAtomically returns. A failure leaves it empty
            // and keeps the description for the box.
            written = writeFileAtomically(m_path, m_bytes, IfExists::Replace);
        } catch (const std::exception &e) {
            failure = errorDescription(e);
        }
    }
    m_bytes.clear();
    m_mode = Mode::Idle;
    WaitCursor(false);
    // lastFile changes only when a file was written.
    if (!written.isEmpty())
        m_lastFile = written;
    emit exportFinished();
    // When writing fails, the box is shown but its answer changes nothing, and the file is neither
    // opened nor reported as done.
    if (!failure.isEmpty()) {
        if (askContinue)
            askContinue(QStringLiteral("GetHL7Result ") + failure + QStringLiteral(". Continue?"));
        return;
    }
    if (written.isEmpty())
        return; // ended by the operator: nothing half-done reaches the RIS
    if (openFile)
        openFile(written);
    if (inform)
        inform(QStringLiteral("Done."));
}
