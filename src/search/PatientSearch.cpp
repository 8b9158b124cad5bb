/*
 * Builds and runs the radiology request search and holds its results for the window. load resets
 * the filter and reads the server date and the active modalities. Search turns the typed text into
 * an admission number or a split last and first name and runs requestQuery. fillNext then copies
 * one recordset row per event-loop turn into m_rows, in Column order. finish runs the status pass,
 * turning codes into words and colours through statusWord, and clears the busy flag that blocks
 * overlapping searches. The window follows each step by signal; the operator is reached only
 * through the ask, inform and showError callbacks, any of which may be unset.
 */
#include "PatientSearch.h"

#include "AppHooks.h"
#include "Errors.h"
#include "Feeds.h"
#include "SessionConnection.h"

#include <QDateTime>
#include <QTimer>

#include <exception>

namespace {

// The code each status box selects, in box order.
const char *const kBoxCodes[kStatusBoxes] = {"X", "R", "V", "Y", "Re"};

// The code of a ticked box, or an empty string for an unticked one, so that requestQuery's status
// list keeps five entries whatever is ticked.
QString boxCode(const PatientSearchFilter &f, SearchStatusBox box)
{
    return f.status[box] ? QLatin1String(kBoxCodes[box]) : QString();
}

// A flag as the database returns it: "1", "-1", "True" and the like are true.
bool trueFlag(const QString &value)
{
    // Example: "-1" parses as a number, -1, so it is true. "0" is false, and so is text that is
    // neither "true" nor a number, such as "False", "abc" or an empty value.
    const QString v = value.trimmed();
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double n = v.toDouble(&ok);
    return ok && n != 0;
}

// 'YYYY-MM-DD HH:MM:SS.mmm' as "YYYY/MM/DD HH:MM:SS"; any other text stays as it is.
QString gridDateTime(const QString &text)
{
    // Only the first 19 characters, date and time to the second, are parsed, so any fraction is
    // dropped. Text the parser cannot read, such as an empty value or another layout, is shown
    // unchanged.
    const QDateTime when = readDatabaseDateTime(text.left(19));
    return when.isValid() ? when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : text;
}

} // namespace

QString lastNameSplitSql(const QString &text)
{
    // fn_LabSplit splits the text at commas; the row with code 1 is the part before the first
    // comma. For "Last, First" that is "Last", trimmed.
    return QStringLiteral("select ltrim(rtrim(strName)) LastName from laboratory.dbo.fn_LabSplit(") + sqlStr(text)
           + QStringLiteral(",',') where code = 1");
}

QString firstNameSplitSql(const QString &text)
{
    // The same split as lastNameSplitSql, but taking the row with code 2, the part after the
    // comma.
    return QStringLiteral("select ltrim(rtrim(strName)) FirstName from LABORATORY.dbo.fn_LabSplit(") + sqlStr(text)
           + QStringLiteral(",',') where code = 2");
}

QString requestQuery(const PatientSearchFilter &f, const PatientSearchNames &names)
{
    // The inner select derives each request's status code, and the outer WHERE keeps only the
    // ticked codes. Because top 200 is taken inside, before the status filter, a search can list
    // fewer than 200 lines even when more requests match.
    QString sql = QStringLiteral("Select * from (select ");
    sql += QStringLiteral(" top 200 ");
    sql += QStringLiteral(" CASE ");
    // The WHEN order decides overlaps. A request with Status 'X' stays 'X' even if swfin is 'C'.
    // Any other request with swfin 'C' is 'R' whatever its verification. A 'V' is released ('Re')
    // only when isReleased is '1'. Every other combination falls to 'X', Pending.
    sql += QStringLiteral("WHEN A.[Status] = 'X' THEN 'X' ");
    sql += QStringLiteral("WHEN A.swfin = 'C' THEN 'R' ");
    sql += QStringLiteral("WHEN A.[Status] = 'V' and A.verifydate is not null and isnull(A.isReleased,'') = '' THEN 'V' ");
    sql += QStringLiteral("WHEN A.[Status] = 'V' and A.verifydate is not null and A.isReleased = '1' THEN 'Re' ");
    sql += QStringLiteral("WHEN A.[Status] = 'Y' and A.verifydate is null THEN 'Y' ");
    sql += QStringLiteral("Else 'X'") + QStringLiteral("END As [Status],");
    sql += QStringLiteral("A.RevenueID Section, ");
    sql += QStringLiteral("convert(varchar,A.transdate,12) + replace(convert(varchar,A.transdate,8),':','') As "
                          "[SortingTransDate], ");
    sql += QStringLiteral(" A.IdNum [Admission Number], ") + QStringLiteral("A.Hospnum [Hosp #], ");
    sql += QStringLiteral(" LastName + ', ' + FirstName + ' ' + MiddleName  as [Patient Name], ");
    sql += QStringLiteral(" A.ItemID [Item Code], ") + QStringLiteral(" A.Description [Procedure Name], ");
    sql += QStringLiteral(" convert(varchar,A.TransDate,100) as [Transaction Date], ");
    sql += QStringLiteral("A.RoomID,  ") + QStringLiteral("A.RequestDoctorCode,  ");
    sql += QStringLiteral("convert(varchar,Birthdate,101) as Birthdate,  ");
    sql += QStringLiteral("Age=Laboratory.dbo.fn_LabComputeAge(convert(varchar,Birthdate,101), "
                          "convert(varchar,A.TransDate,100)),  ");
    sql += QStringLiteral("A.Sex,  ") + QStringLiteral("A.refnum, ") + QStringLiteral("A.RequestNum, ");
    sql += QStringLiteral("A.editedby [Editedby],") + QStringLiteral("A.transcribedby [Transcribedby],")
           + QStringLiteral("A.verifiedby [Verifiedby],");
    sql += QStringLiteral("A.RequestNum AS [ACCESSION NUMBER],") + QStringLiteral("A.MSSClassification AS [CLASSIFICATION],")
           + QStringLiteral("'' AS [MACHINE],");
    sql += QStringLiteral(" convert(varchar,A.VerifyDate,108) As [Time Verified],")
           + QStringLiteral(" convert(varchar,A.ResultDate,108) As [Time Drafted],");
    sql += QStringLiteral(" A.isReleased As [IS RELEASED],") + QStringLiteral(" A.transdate As [Trans Date], ");
    sql += QStringLiteral(" A.isImageAvailable, ") + QStringLiteral("Convert(varchar(15),getdate(),101) AS [PROCEDURE DATE]");
    sql += QStringLiteral(" from RADIOLOGY..tbRadiologyRequests A ");
    sql += QStringLiteral(" where 1=1  ");
    // The pickers' days, the end day whole: from the first moment of the start day up to the
    // first moment of the day after the end day.
    sql += QStringLiteral(" and A.transdate >= ") + sqlStr(sqlDayStartText(f.startDate))
           + QStringLiteral(" and A.transdate < ") + sqlStr(sqlDayStartText(f.endDate.addDays(1)));
    // Names come from the split and match as prefixes. An empty name adds no condition, so text
    // without a usable split searches every patient in the date range.
    if (!names.lastName.isEmpty())
        sql += QStringLiteral(" and LastName like ") + sqlLikePrefix(names.lastName);
    if (!names.firstName.isEmpty())
        sql += QStringLiteral(" and FirstName like ") + sqlLikePrefix(names.firstName);
    // An admission number must match exactly, as typed.
    if (!names.admissionNumber.isEmpty())
        sql += QStringLiteral(" and A.IDNum = ") + sqlStr(names.admissionNumber);
    // The modality is the first two characters of the combo text, for example "CT".
    sql += QStringLiteral(" and A.RevenueID in (") + sqlStr(f.revenueText.left(2)) + QStringLiteral(")");
    sql += QStringLiteral(" )x WHERE ");
    // Codes are listed in the order Pending, Draft, Verified, Cancelled, Released, with unticked
    // boxes as empty entries, followed by two more '' literals.
    sql += QStringLiteral(" [Status] in( ") + sqlStr(boxCode(f, kPendingRequest)) + u',' + sqlStr(boxCode(f, kDraft))
           + u',' + sqlStr(boxCode(f, kVerified)) + u',' + sqlStr(boxCode(f, kCancelledRequest)) + u','
           + sqlStr(boxCode(f, kReleased)) + QStringLiteral(",'") + QStringLiteral("','") + QStringLiteral("')");
    return sql;
}

// Returns true and sets both outputs for a known code. "Re" counts as released only when the flag
// is "1" or "2"; fillNext stores that flag as "1" or "0", so a released line with flag "0" returns
// false and keeps its code.
bool statusWord(const QString &code, const QString &released, QString *word, Rgb *colour)
{
    const QString c = code.trimmed();
    const QString r = released.trimmed();
    if (c == u"R") {
        *colour = Rgb(255, 192, 128);
        *word = QStringLiteral("Cancelled");
    } else if (c == u"X") {
        *colour = Rgb(192, 192, 255);
        *word = QStringLiteral("Pending");
    } else if (c == u"Y") {
        *colour = Rgb(255, 128, 255);
        *word = QStringLiteral("Draft");
    } else if (c == u"V") {
        *colour = Rgb(128, 255, 128);
        *word = QStringLiteral("Verified");
    } else if (c == u"Re" && (r == u"1" || r == u"2")) {
        *colour = Rgb(0, 255, 255);
        *word = QStringLiteral("Released");
    } else {
        return false;
    }
    return true;
}

// Thirty titles, one per Column value. Columns 0 and 21 have no title.
const QStringList &PatientSearch::titles()
{
    static const QStringList t = {
        QString(), "Status", "Status", "Trans Date", "Adm No", "Hosp No", "Patient Name", "Item Code",
        "Procedure Name", "Transaction Date", "RoomID", "RequestDoctorCode", "Birthdate", "Age", "Sex", "RefNum",
        "Accession#", "Section", "Encoded By", "Edited By", "Verified By", QString(), "Classification", "Machine",
        "PROCEDURE DATE", "Time Verified", "Time Drafted", "Is Released", "SortingDate", "Is Request Email"};
    return t;
}

const QList<int> &PatientSearch::widths()
{
    // One width per Column value. Only columns 2 to 6, 8, 10 and 13 to 16 are non-zero; every
    // other column, the status code in column 1 among them, is hidden.
    static const QList<int> w = {0, 0, 900, 2000, 1200, 1200, 4100, 0, 4100, 0, 1000, 0, 0, 600, 500,
                                 1500, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return w;
}

PatientSearch::PatientSearch(QObject *parent) : QObject(parent) {}

void PatientSearch::load()
{
    // The default filter ticks every status box.
    filter = PatientSearchFilter();
    filter.revenueText = QStringLiteral("CT");
    m_rows.clear();
    m_colours.clear();
    // The local date is used unless the server returns a valid date.
    QDate today = QDate::currentDate();
    try {
        const QDateTime server = GetServerDate();
        if (server.isValid())
            today = server.date();
        // The modality list is cleared only after the server date has been read, so a failure
        // there leaves the previous list in place.
        m_revenues.clear();
        const Recordset rs = GetActiveRevenues();
        for (int r = 0; r < rs.recordCount(); ++r)
            m_revenues << rs.text(r, QStringLiteral("Description"));
    } catch (const std::exception &e) {
        // Even on failure the dates and signals are set, so the window shows a usable filter
        // before the error box appears.
        filter.startDate = filter.endDate = today;
        emit revenuesChanged();
        emit filterChanged();
        if (showError)
            showError(errorDescription(e));
        return;
    }
    filter.startDate = filter.endDate = today;
    emit revenuesChanged();
    emit filterChanged();
}

QString PatientSearch::revenueCode() const
{
    return filter.revenueText.left(2);
}

void PatientSearch::Search()
{
    // The guard stops a second search from clearing m_rows while fillNext is still appending to
    // it.
    if (m_busy)
        return; // the running search completes with the filter values it read
    m_busy = true;
    WaitCursor(true);
    m_rows.clear();
    m_colours.clear();
    m_result = Recordset();
    m_next = 0;
    // The window clears and hides its grid on this signal, before any row arrives.
    emit searchStarted();

    QString error;
    try {
        PatientSearchNames names;
        const QString text = filter.txtSearch;
        // A text that starts with a digit is taken whole, untrimmed, as an admission number; any
        // other non-blank text goes through the name split. Blank text leaves all three names
        // empty.
        if (!text.isEmpty() && text[0].isDigit()) {
            names.admissionNumber = text;
        } else if (!text.trimmed().isEmpty()) {
            Connection &db = sessionConnection();
            const QString trimmed = text.trimmed();
            const Recordset last = db.open(lastNameSplitSql(trimmed));
            if (last.recordCount() > 0)
                names.lastName = last.text(0, QStringLiteral("LastName"));
            const Recordset first = db.open(firstNameSplitSql(trimmed));
            if (first.recordCount() > 0)
                names.firstName = first.text(0, QStringLiteral("FirstName"));
        }
        bool any = false;
        for (bool on : filter.status)
            any = any || on;
        // A search with no box ticked would match nothing, so Pending is ticked, and filterChanged
        // makes the window show that box ticked.
        if (!any) {
            filter.status[kPendingRequest] = true;
            emit filterChanged();
        }
        m_lastQuery = requestQuery(filter, names);
        m_result = sessionConnection().open(m_lastQuery);
    } catch (const std::exception &e) {
        error = errorDescription(e);
    }
    if (!error.isEmpty()) {
        // finish runs before the error box, so the busy flag is cleared and searchFinished
        // re-enables the window before the modal box blocks.
        m_result = Recordset();
        finish();
        if (showError)
            showError(error);
        return;
    }
    // Rows are added from the event loop, one per turn, so Search returns before any row is in the
    // grid.
    QTimer::singleShot(0, this, &PatientSearch::fillNext);
}

void PatientSearch::fillNext()
{
    // Past the last row, or for an empty result, the fill ends with the status pass.
    if (m_next >= m_result.recordCount()) {
        finish();
        return;
    }
    const int r = m_next++;
    auto v = [&](const char *name) { return m_result.text(r, QLatin1String(name)); };
    const QString status = v("Status");
    QStringList line;
    line.reserve(ColumnCount);
    // Cells follow the Column order. The code fills the fixed, code and status cells; the status
    // cell becomes a word in finish. The admission number gets a leading space. The released flag
    // is stored as "1" or "0". The last two columns stay empty.
    line << status << status << status << gridDateTime(v("Trans Date")) << QStringLiteral(" ") + v("Admission Number")
         << v("Hosp #") << v("Patient Name") << v("Item Code") << v("Procedure Name") << v("Transaction Date")
         << v("RoomID") << v("RequestDoctorCode") << v("Birthdate") << v("Age") << v("Sex") << v("refnum")
         << v("RequestNum") << v("Section") << v("Transcribedby") << v("Editedby") << v("Verifiedby")
         << v("ACCESSION NUMBER") << v("CLASSIFICATION") << v("MACHINE") << v("PROCEDURE DATE")
         << v("Time Verified") << v("Time Drafted")
         << (trueFlag(v("IS RELEASED")) ? QStringLiteral("1") : QStringLiteral("0")) << QString() << QString();
    m_rows << line;
    // The colour stays invalid, and so plain, until the status pass.
    m_colours << Rgb();
    emit rowAdded(int(m_rows.size()) - 1);
    QTimer::singleShot(0, this, &PatientSearch::fillNext);
}

void PatientSearch::finish()
{
    // The status pass.
    for (int r = 0; r < m_rows.size(); ++r) {
        QString word;
        Rgb colour;
        if (statusWord(m_rows[r][ColStatusCode], m_rows[r][ColIsReleased], &word, &colour)) {
            m_rows[r][ColStatus] = word;
            m_colours[r] = colour;
        }
    }
    // Dropping the recordset here releases its rows, since every line is now copied into m_rows.
    m_result = Recordset();
    m_busy = false;
    WaitCursor(false);
    emit searchFinished();
}

void PatientSearch::resend(int row)
{
    // Row -1, a double-click on the titles, and any row outside the last search end here.
    if (row < 0 || row >= m_rows.size())
        return;
    const QStringList &line = m_rows[row];
    const QString requestNum = line[ColAccession];
    // A blank accession number, or one holding the column's title text, is not resent.
    if (requestNum.trimmed().isEmpty() || requestNum.trimmed() == u"Accession#")
        return;
    // With no ask callback the resend is refused, so nothing is sent without a Yes.
    if (!ask || !ask(QStringLiteral("Resend Order Message of patient: ") + line[ColPatientName],
                     QStringLiteral("RESEND ORDER")))
        return;
    // The line's own revenue: the modality list may have moved on since the line was found.
    const QString revenue = line[ColSection].isEmpty() ? revenueCode() : line[ColSection];
    try {
        ResendOrder(requestNum, revenue);
    } catch (const std::exception &e) {
        if (showError)
            showError(errorDescription(e));
        return;
    }
    if (inform)
        inform(QStringLiteral("Done."));
}
