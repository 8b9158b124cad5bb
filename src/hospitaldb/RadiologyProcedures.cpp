// The radiology database's stored procedures and functions of the embedded hospital:
//   RADIOLOGY..spRadio_SaveHL7Result   stores a RIS result (result, history, status, nursing)
//   RADIOLOGY..spRadioHL7Format        the queue of order messages the database prepares
//   RADIOLOGY..spRadioHL7EditPatient   the queue of patient-edit messages
//   Radiology.dbo.fn_GetAllergiesHL7   a patient's allergies as AL1 segments
//   Radiology.dbo.Fn_GetEmpID_HL7      the employee id of a staff member named in a result

#include "Hospital.h"
#include "RadiologyCodes.h"
#include "TsqlDates.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <optional>

#include <sqlite3.h>

namespace hospitaldb {

namespace {

QString arg(const QVariantList &args, int i)
{
    return i < args.size() && !args[i].isNull() ? args[i].toString() : QString();
}

QString nowIso()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString quoteIdentifier(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A table named by the revenue table, checked to exist in the Radiology database before its
// name goes into a statement.
QString radiologyTable(Hospital &h, const QString &name)
{
    const ResultSet rs = h.query(QStringLiteral("SELECT name FROM Radiology.sqlite_master WHERE type IN ('table', 'view') "
                                                "AND name = ? COLLATE NOCASE"),
                                 {name});
    if (rs.rows.isEmpty())
        throw SqlError(QStringLiteral("Invalid object name 'Radiology..") + name + QStringLiteral("'."));
    return QStringLiteral("Radiology.") + quoteIdentifier(rs.rows[0][0].toString());
}

QString radiologyColumn(Hospital &h, const QString &table, const QString &column)
{
    const ResultSet rs = h.query(QStringLiteral("SELECT name FROM pragma_table_info(?, 'Radiology') WHERE name = ? COLLATE NOCASE"),
                                 {table, column});
    if (rs.rows.isEmpty())
        throw SqlError(QStringLiteral("Invalid column name '") + column + QStringLiteral("'."));
    return quoteIdentifier(rs.rows[0][0].toString());
}

// The date-time arguments as the server reads a datetime argument ('yyyy-MM-ddTHH:mm:ss' as the
// program writes them, "mm/dd/yyyy h:mm" and the other forms too). An empty argument is the
// current time, as the program's own conversion does.
QString dateArgument(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return nowIso();
    const auto value = tsqldates::parseSqlServer(t);
    if (!value)
        throw SqlError(QStringLiteral("Conversion failed when converting date and/or time from character string."));
    return tsqldates::formatIso(*value);
}

// ---------------------------------------------------------------------------------------------
// Staff names.

QString normalisedName(QString s)
{
    s.replace(u'`', u'\'');
    s.replace(u'.', u' ');
    s.replace(u',', u' ');
    return s.simplified().toUpper();
}

// The employee id of the staff member a result names (the radiographer). The RIS writes the
// name as the person is known there, so the usual forms are accepted: "LAST, FIRST",
// "LAST, FIRST MIDDLE", "FIRST LAST", "FIRST MIDDLE LAST", "FIRST M. LAST", and the employee id
// or login name itself; letter case, commas, periods and extra blanks do not matter, and a
// backquote stands for the apostrophe it replaced. Active staff are preferred. No match: null.
//
// Every result asks, so the forms of the whole staff table are kept, first come first served
// in the order of preference, and read again after the table changed: on this connection (temp
// triggers mark it) or on another one (the Password database's data version).
class StaffDirectory
{
public:
    // Keeps the forms only when the triggers that tell of this connection's changes are there.
    explicit StaffDirectory(sqlite3 *db)
    {
        static const char *const events[] = {"INSERT", "UPDATE", "DELETE"};
        m_cacheable = sqlite3_create_function_v2(db, "relayon_staff_changed", 0, SQLITE_UTF8, this, changed, nullptr,
                                                 nullptr, nullptr)
                      == SQLITE_OK;
        for (const char *event : events) {
            const QByteArray sql = QByteArrayLiteral("CREATE TEMP TRIGGER IF NOT EXISTS relayon_staff_") + event
                                   + QByteArrayLiteral(" AFTER ") + event
                                   + QByteArrayLiteral(" ON Password.tbpasswordmain BEGIN SELECT relayon_staff_changed(); END");
            if (m_cacheable && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                m_cacheable = false;
        }
    }

    QVariant idOf(sqlite3 *db, const QString &name)
    {
        const QString wanted = normalisedName(name);
        if (wanted.isEmpty())
            return {};
        // A change of this connection's open transaction may still be rolled back: until it
        // ends, the table is read on every call.
        if (m_changedInTransaction && sqlite3_get_autocommit(db))
            m_changedInTransaction = false;
        const qint64 version = dataVersion(db);
        if (!m_cacheable || !m_read || version != m_version) {
            m_ids = read(db);
            m_version = version;
            m_read = m_cacheable && !m_changedInTransaction;
        }
        const auto it = m_ids.constFind(wanted);
        return it == m_ids.cend() ? QVariant() : QVariant(*it);
    }

private:
    static void changed(sqlite3_context *ctx, int, sqlite3_value **)
    {
        auto *staff = static_cast<StaffDirectory *>(sqlite3_user_data(ctx));
        staff->m_read = false;
        staff->m_changedInTransaction = !sqlite3_get_autocommit(sqlite3_context_db_handle(ctx));
        sqlite3_result_null(ctx);
    }

    static qint64 dataVersion(sqlite3 *db)
    {
        sqlite3_stmt *st = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA Password.data_version", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return version;
    }

    static QHash<QString, QString> read(sqlite3 *db)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT EmployeeID, LastName, FirstName, MiddleName, LoginName FROM Password.tbpasswordmain "
                               "ORDER BY IFNULL(Active, 1) = 0, EmployeeID",
                               -1, &st, nullptr)
            != SQLITE_OK)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
        auto col = [st](int i) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            return p ? QString::fromUtf8(p) : QString();
        };
        QHash<QString, QString> ids;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString id = col(0), last = col(1), first = col(2), middle = col(3), login = col(4);
            const QString initial = middle.trimmed().left(1);
            const QString forms[] = {id,
                                     login,
                                     last + u' ' + first,
                                     last + u' ' + first + u' ' + middle,
                                     first + u' ' + last,
                                     first + u' ' + middle + u' ' + last,
                                     first + u' ' + initial + u' ' + last};
            for (const QString &form : forms) {
                const QString key = normalisedName(form);
                if (!key.isEmpty() && !ids.contains(key))
                    ids.insert(key, id);
            }
        }
        const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        if (!error.isEmpty())
            throw SqlError(error);
        return ids;
    }

    bool m_cacheable = false;
    bool m_read = false;
    bool m_changedInTransaction = false;
    qint64 m_version = -1;
    QHash<QString, QString> m_ids;
};

// ---------------------------------------------------------------------------------------------
// Allergies.

// The patient's active allergies as AL1 segments, each ended by CR LF like the other segments
// of an order message: AL1|set id|type|^allergen|severity|reaction|identified yyyymmdd.
// A patient without allergies gets the empty text.
QString allergiesHl7(sqlite3 *db, const QString &hospNum)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT IFNULL(AllergyType, ''), IFNULL(Allergen, ''), IFNULL(Severity, ''), "
                           "IFNULL(Reaction, ''), IFNULL(IdentifiedDate, '') FROM Patient_Data.tbPatientAllergy "
                           "WHERE HospNum = ? AND IFNULL(Active, 1) <> 0 ORDER BY AllergyID",
                           -1, &st, nullptr)
        != SQLITE_OK)
        throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
    const QByteArray key = hospNum.toUtf8();
    sqlite3_bind_text(st, 1, key.constData(), key.size(), SQLITE_TRANSIENT);
    auto col = [st](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))); };
    QString out;
    int setId = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QString identified = col(4).left(10);
        identified.remove(u'-');
        out += QStringLiteral("AL1|") + QString::number(++setId) + u'|' + col(0) + QStringLiteral("|^") + col(1) + u'|'
               + col(2) + u'|' + col(3) + u'|' + identified + QStringLiteral("\r\n");
    }
    sqlite3_finalize(st);
    return out;
}

void resultText(sqlite3_context *ctx, const QVariant &value)
{
    if (value.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = value.toString().toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

QString textArg(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p) : QString();
}

void fnGetAllergiesHl7(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    try {
        const QString hospNum = textArg(argv[0]).trimmed();
        const QString text = hospNum.isEmpty() ? QString() : allergiesHl7(sqlite3_context_db_handle(ctx), hospNum);
        sqlite3_result_text(ctx, text.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    } catch (const SqlError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void fnGetEmpIdHl7(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    try {
        auto *staff = static_cast<std::shared_ptr<StaffDirectory> *>(sqlite3_user_data(ctx));
        resultText(ctx, (*staff)->idOf(sqlite3_context_db_handle(ctx), textArg(argv[0])));
    } catch (const SqlError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// ---------------------------------------------------------------------------------------------
// spRadio_SaveHL7Result

struct RevenueRow {
    QString revenueId, requestTable, resultTable, historyTable, statusField;
    QStringList codes; // the revenue codes whose requests its request table holds for it
};

std::optional<RevenueRow> activeRevenue(Hospital &h, const QString &code)
{
    const ResultSet rs = h.query(
        QStringLiteral("SELECT RevenueID, RequestTableName, IFNULL(ResultTableName, ''), IFNULL(HistoryTableName, ''), "
                       "IFNULL(StatusSWFinField, ''), IFNULL(IncludeRevenue, '') FROM Radiology.tbRadiologyRevenues "
                       "WHERE Active = 1 AND IFNULL(RequestTableName, '') <> '' AND UPPER(RevenueID) = UPPER(?) "
                       "ORDER BY GType LIMIT 1"),
        {code});
    if (rs.rows.isEmpty())
        return std::nullopt;
    const QVariantList &r = rs.rows[0];
    RevenueRow row{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), {}};
    if (row.statusField.trimmed().isEmpty())
        row.statusField = QStringLiteral("SWFin");
    // 'XR','DX': the codes without their quotes; none listed, the revenue's own code.
    for (QString code : r[5].toString().split(u',', Qt::SkipEmptyParts)) {
        code = code.trimmed();
        if (code.size() >= 2 && code.startsWith(u'\'') && code.endsWith(u'\''))
            code = code.mid(1, code.size() - 2);
        if (!code.isEmpty())
            row.codes << code.toUpper();
    }
    if (row.codes.isEmpty())
        row.codes << row.revenueId.toUpper();
    return row;
}

// The request a result belongs to, among the requests of the revenue's codes in its request
// table. The RIS answers with the placer order number of the order message, which for a
// numeric request number is the number followed by the revenue code (123XR); when no request
// carries the number as given, such a number is taken back to the request number it was made
// from. Empty when the table holds neither.
QString requestNumberOf(Hospital &h, const QString &requestTable, const QStringList &codes, const QString &given)
{
    QString sql = QStringLiteral("SELECT 1 FROM ") + requestTable + QStringLiteral(" WHERE RequestNum = ? AND UPPER(RevenueID) IN (");
    for (qsizetype i = 0; i < codes.size(); ++i)
        sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    sql += QStringLiteral(") LIMIT 1");
    auto exists = [&](const QString &n) {
        QVariantList binds{n};
        for (const QString &code : codes)
            binds << code;
        return !h.query(sql, binds).rows.isEmpty();
    };
    if (exists(given))
        return given;
    static const QRegularExpression placer(QStringLiteral("^(\\d+)[A-Za-z][A-Za-z0-9]$"));
    const QRegularExpressionMatch m = placer.match(given);
    if (m.hasMatch() && exists(m.captured(1)))
        return m.captured(1);
    return QString();
}

// Arguments, in the order the program sends them: department code, hospital number, visit
// number, request number, service code, service text, message time, observation time,
// transaction time, attending doctor, radiologist, verifying radiologist, report text,
// radiographer, resident. Dates come as "mm/dd/yyyy h:mm".
//
// What it stores is what the program's own storage path stores, in one unit (a failure leaves
// nothing half written):
// - the revenue: the first active revenue with a request table whose code is the department
//   code; its request table must hold the request among the requests of its codes, else
//   nothing is stored and the call fails (a result is never stored beside another revenue's
//   request);
// - the result row of the request (added, or updated when the request has one): hospital and
//   visit number, the request's reference number, item code (the service code without its
//   two-letter modality prefix), exam,
//   dates (ResultDate the observation time, VerifyDate the message time, ExamDate the
//   transaction time, TransDate now), requesting doctor, radiologist, verifier, report text as
//   the program cleans it (a "~" becomes CR and FS, the text is cut before "Radiographer", the
//   \X0D\\X0A\ escape becomes CR), the radiographer's employee id, the room ("OPD" for an
//   outpatient visit), the resident, and status 'V' (verified by the RIS). The women's
//   ultrasound table (tbULWomensResultOB) takes only the dates, the sonologist and the report;
// - except for the women's table: a history row (version 1, full service code) and the
//   request's status column (the revenue's StatusSWFinField, SWFin by default) set to 'Y' (an
//   update that changes no row fails the call);
// - the first matching row of the nurse log book (request, hospital and visit number, revenue
//   and item, the item given with or without its modality prefix) gets RecordStatus 'W', the
//   radiologist and the time; the first communication file row of the request RecordStatus
//   'X'. Missing nursing rows are no error.
ResultSet saveHl7Result(Hospital &h, StaffDirectory &staff, const QVariantList &args)
{
    static const QString name = QStringLiteral("spRadio_SaveHL7Result");
    if (args.size() > 15)
        throw SqlError(QStringLiteral("Procedure or function ") + name + QStringLiteral(" has too many arguments specified."));
    if (args.size() < 15)
        throw SqlError(QStringLiteral("Procedure or function '") + name
                       + QStringLiteral("' expects parameter '@Resident', which was not supplied."));

    const QString saveCode = arg(args, 0).trimmed();
    const QString hospNum = arg(args, 1).trimmed();
    const QString idNum = arg(args, 2).trimmed();
    const QString serviceCode = arg(args, 4).trimmed();
    const QString serviceText = arg(args, 5).trimmed();
    const QString messageTime = dateArgument(arg(args, 6));
    const QString observationTime = dateArgument(arg(args, 7));
    const QString transactionTime = dateArgument(arg(args, 8));
    const QString doctor = arg(args, 9).trimmed();
    const QString radiologist = arg(args, 10).trimmed();
    const QString verifier = arg(args, 11).trimmed();
    const QString radiographer = arg(args, 13).trimmed();
    const QString resident = arg(args, 14).trimmed();

    const std::optional<RevenueRow> revenue = activeRevenue(h, saveCode);
    if (!revenue)
        throw SqlError(QStringLiteral("No active revenue ") + saveCode + QStringLiteral(" with a request table: the result of request ")
                       + arg(args, 3).trimmed() + QStringLiteral(" is not stored."));

    const QString itemCode = serviceCode.size() > 2 ? serviceCode.mid(2) : serviceCode;
    QString report = arg(args, 12);
    report.replace(u'~', QString(QChar(13)) + QChar(28));
    const int cut = report.indexOf(QLatin1String("Radiographer"));
    if (cut >= 0)
        report.truncate(cut);
    report.replace(QLatin1String("\\X0D\\\\X0A\\"), QString(QChar(13)));
    report = report.trimmed();

    return h.atomically([&] {
        const QString requestTable = radiologyTable(h, revenue->requestTable);
        const QString resultTable = radiologyTable(h, revenue->resultTable);
        const bool womens = revenue->resultTable.toUpper() == QLatin1String("TBULWOMENSRESULTOB");
        const QString requestNum = requestNumberOf(h, requestTable, revenue->codes, arg(args, 3).trimmed());
        if (requestNum.isEmpty())
            throw SqlError(QStringLiteral("Request ") + arg(args, 3).trimmed() + QStringLiteral(" is not a request of revenue ")
                           + revenue->revenueId + QStringLiteral(" in Radiology..") + revenue->requestTable
                           + QStringLiteral(": the result is not stored."));
        const QString now = nowIso();

        QVariant radTech;
        if (!radiographer.isEmpty())
            radTech = staff.idOf(h.handle(), radiographer);
        QString room;
        if (idNum.contains(u'B')) {
            room = QStringLiteral("OPD");
        } else {
            const ResultSet rs = h.query(QStringLiteral("SELECT RoomID FROM Patient_Data.tbPatient WHERE IDNum = ? LIMIT 1"), {idNum});
            if (!rs.rows.isEmpty())
                room = rs.rows[0][0].toString();
        }

        const ResultSet existing = h.query(QStringLiteral("SELECT ResultID FROM ") + resultTable
                                               + QStringLiteral(" WHERE RequestNum = ? ORDER BY ResultID LIMIT 1"),
                                           {requestNum});
        qint64 resultId;
        if (existing.rows.isEmpty()) {
            h.exec(QStringLiteral("INSERT INTO ") + resultTable + QStringLiteral(" (RequestNum) VALUES (?)"), {requestNum});
            resultId = h.lastInsertId();
        } else {
            resultId = existing.rows[0][0].toLongLong();
        }
        if (womens) {
            h.exec(QStringLiteral("UPDATE ") + resultTable
                       + QStringLiteral(" SET TransDate = ?, ResultDate = ?, VerifyDate = ?, ExamDate = ?, SonologistID = ?, "
                                        "Interpretation = ?, Status = 'V' WHERE ResultID = ?"),
                   {now, observationTime, messageTime, transactionTime, radiologist, report, resultId});
        } else {
            h.exec(QStringLiteral("UPDATE ") + resultTable
                       + QStringLiteral(" SET HospNum = ?, IDNum = ?, ItemCode = ?, ExamTaken = ?, TransDate = ?, "
                                        "ResultDate = ?, VerifyDate = ?, ExamDate = ?, RequestDoctorCode = ?, RadCode = ?, "
                                        "VerifyById = ?, InterpretationPureText = ?, RadTech = ?, RoomID = ?, "
                                        "Interpretation = ?, TranscribedBy = ?, Status = 'V', RefNum = COALESCE(RefNum, "
                                        "(SELECT RefNum FROM ") + requestTable + QStringLiteral(" WHERE RequestNum = ? LIMIT 1)) "
                                        "WHERE ResultID = ?"),
                   {hospNum, idNum, itemCode, serviceText, now, observationTime, messageTime, transactionTime, doctor,
                    radiologist, verifier, report, radTech, room, report, resident, requestNum, resultId});

            const QString historyTable = radiologyTable(h, revenue->historyTable);
            h.exec(QStringLiteral("INSERT INTO ") + historyTable
                       + QStringLiteral(" (HospNum, IDNum, ItemCode, RequestNum, RadCode, Interpretation, TranscribedByID, "
                                        "VerifyByID, VerifyDate, Version, TransDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                   {hospNum, idNum, serviceCode, requestNum, radiologist, report, radiologist, verifier, messageTime, now});

            const QString statusColumn = radiologyColumn(h, revenue->requestTable, revenue->statusField);
            if (h.query(QStringLiteral("UPDATE ") + requestTable + QStringLiteral(" SET ") + statusColumn
                            + QStringLiteral(" = 'Y' WHERE RequestNum = ?"),
                        {requestNum})
                    .rowsAffected
                == 0)
                throw SqlError(QStringLiteral("The status of request ") + requestNum
                               + QStringLiteral(" was not set: the update changed no row."));
        }

        h.exec(QStringLiteral("UPDATE STATION.tbNurseLogBook SET RecordStatus = 'W', ResultBy = ?, ResultDate = ? "
                              "WHERE LogID = (SELECT LogID FROM STATION.tbNurseLogBook WHERE RequestNum = ? AND HospNum = ? "
                              "AND IDNum = ? AND RevenueID = ? AND (ItemID = ? OR ItemID = ?) ORDER BY LogID LIMIT 1)"),
               {radiologist, now, requestNum, hospNum, idNum, saveCode, serviceCode, itemCode});
        h.exec(QStringLiteral("UPDATE STATION.tbNurseCommunicationFile SET RecordStatus = 'X' "
                              "WHERE CommID = (SELECT CommID FROM STATION.tbNurseCommunicationFile WHERE RequestNum = ? "
                              "ORDER BY CommID LIMIT 1)"),
               {requestNum});
        return ResultSet{};
    });
}

// ---------------------------------------------------------------------------------------------
// spRadioHL7Format

QString first(const ResultSet &rs, int column)
{
    return rs.rows.isEmpty() || rs.rows[0][column].isNull() ? QString() : rs.rows[0][column].toString();
}

// A stored date as the order messages write it: yyyyMMdd and HHmmss (empty for none).
std::pair<QString, QString> hl7DateAndTime(const QString &stored)
{
    const auto value = tsqldates::parseSqlServer(stored);
    if (stored.trimmed().isEmpty() || !value)
        return {};
    return {value->date.toString(QStringLiteral("yyyyMMdd")), value->time.toString(QStringLiteral("HHmmss"))};
}

QString crLfEscaped(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\\X0D\\\\X0A\\"));
}

// Builds the order message of one request as the radiology database prepares it for a resend:
// the order generator's message (the medavis variant, with diagnosis and insurance), from the
// same data read the same way, so that a resent order equals the first but for its message
// time and control id (MSH-10). Order control CA for a cancelled request (the revenue's status
// column "C"), NW otherwise; the placer order number is the request number, plus the revenue
// code when the number is numeric.
// The file name is modality + placer order number + "R" (a resend), so that it does not
// replace the files the order generator names with X and C.
void queueOrderMessage(Hospital &h, const QString &requestNum, const QString &revenueCode)
{
    const ResultSet rev = h.query(QStringLiteral("SELECT RevenueID, RequestTableName, IFNULL(StatusSWFinField, '') FROM "
                                                 "Radiology.tbRadiologyRevenues WHERE UPPER(RevenueID) = UPPER(?) AND "
                                                 "IFNULL(RequestTableName, '') <> '' ORDER BY Active = 0, GType LIMIT 1"),
                                  {revenueCode});
    if (rev.rows.isEmpty())
        throw SqlError(QStringLiteral("Revenue ") + revenueCode + QStringLiteral(" has no request table."));
    const QString revenueId = rev.rows[0][0].toString();
    const QString tableName = rev.rows[0][1].toString();
    const QString table = radiologyTable(h, tableName);
    const QString status = radiologyColumn(h, tableName, rev.rows[0][2].toString().trimmed().isEmpty()
                                                            ? QStringLiteral("SWFin")
                                                            : rev.rows[0][2].toString());
    // The columns that differ by request table, as the order generator reads them.
    const QString upper = tableName.toUpper();
    const bool mammo = upper == QLatin1String("TBMAMMOMASTER");
    const bool nuclear = upper == QLatin1String("TBNUCMASTER");
    const QString itemColumn = radiologyColumn(h, tableName, mammo || nuclear ? QStringLiteral("ItemID") : QStringLiteral("code"));
    const QString receptionistColumn = radiologyColumn(h, tableName, mammo ? QStringLiteral("UserID") : QStringLiteral("By"));

    const ResultSet req = h.query(
        QStringLiteral("SELECT IFNULL(HospNum, ''), IFNULL(IDNum, ''), TransDate, IFNULL(") + itemColumn
            + QStringLiteral(", ''), IFNULL(RoomID, ''), IFNULL(RequestDoctorCode, ''), IFNULL(stat, '0'), IFNULL(")
            + status + QStringLiteral(", ''), IFNULL(ImagingReason, ''), IFNULL(") + receptionistColumn
            + QStringLiteral(", ''), IFNULL(RefNum, ''), RequestNum FROM ") + table
            + QStringLiteral(" WHERE RequestNum = ? ORDER BY UPPER(RevenueID) = UPPER(?) DESC, RequestID LIMIT 1"),
        {requestNum, revenueCode});
    if (req.rows.isEmpty())
        throw SqlError(QStringLiteral("Request ") + requestNum + QStringLiteral(" of revenue ") + revenueCode
                       + QStringLiteral(" not found."));
    const QVariantList &r = req.rows[0];
    const QString hospNum = r[0].toString(), idNum = r[1].toString();
    const auto [tranDateA, tranDateB] = hl7DateAndTime(r[2].toString());
    const QString itemCode = r[3].toString(), doctorCode = r[5].toString();
    const QString priority = r[6].toString() == QLatin1String("1") ? QStringLiteral("S") : QStringLiteral("R");
    const QString swfin = r[7].toString();
    const QString reason = crLfEscaped(r[8].toString());
    const QString receptionist = r[9].toString(), refNum = r[10].toString(), storedNum = r[11].toString();
    QString room = r[4].toString();

    // The patient.
    const bool walkIn = hospNum.startsWith(u'T');
    if (walkIn)
        room = QStringLiteral("Walk-in");
    const ResultSet pat = h.query(
        QStringLiteral("SELECT substr(LastName || '^' || FirstName || ' ' || IFNULL(MiddleName, ''), 1, 48), BirthDate, "
                       "IFNULL(Sex, ''), IFNULL(CellNum, ''), rtrim(ltrim(IFNULL(HouseStreet, ''))) || '^' || "
                       "rtrim(ltrim(IFNULL(Barangay, ''))) || '^' || ")
            + (walkIn ? QStringLiteral("rtrim(ltrim(IFNULL(Town, ''))) || '^' || '', '' FROM Patient_Data.tbCashPatient")
                      : QStringLiteral("'' || '^' || rtrim(ltrim(IFNULL(Province, ''))), IFNULL(TelNum, '') "
                                       "FROM Patient_Data.TBMaster"))
            + QStringLiteral(" WHERE HospNum = ? LIMIT 1"),
        {hospNum});
    const QString patName = first(pat, 0);
    const QString birth = hl7DateAndTime(first(pat, 1)).first;

    // The visit.
    const bool outpatient = idNum.contains(u'B');
    QString patientClass = outpatient ? QStringLiteral("O") : QStringLiteral("I");
    const ResultSet visit = h.query(outpatient ? QStringLiteral("SELECT IFNULL(ErNum, ''), IFNULL(AccountNum, ''), 'OPD' FROM "
                                                                "Patient_Data.tbOutPatient WHERE IDNum = ? LIMIT 1")
                                               : QStringLiteral("SELECT '', IFNULL(AccountNum, ''), RoomID FROM "
                                                                "Patient_Data.tbPatient WHERE IDNum = ? LIMIT 1"),
                                    {idNum});
    QString account;
    if (!visit.rows.isEmpty()) {
        if (!first(visit, 0).isEmpty())
            patientClass = QStringLiteral("E");
        account = first(visit, 1);
        if (!visit.rows[0][2].isNull())
            room = visit.rows[0][2].toString();
    }

    const QString history = crLfEscaped(first(
        h.query(QStringLiteral("SELECT IFNULL(BriefHistory, '') FROM STATION.tbNurseProfile WHERE IDNum = ? LIMIT 1"), {idNum}),
        0));
    const ResultSet log = h.query(QStringLiteral("SELECT IFNULL(Remarks, ''), RequestDate FROM STATION.tbNurseLogBook WHERE "
                                                 "RevenueID = ? AND IDNum = ? AND ItemID = ? AND ReferenceNum = ? LIMIT 1"),
                                  {revenueId, idNum, itemCode, refNum});
    const auto [requestDay, requestTime] = hl7DateAndTime(first(log, 1));
    const QString remarks = first(log, 0).isEmpty() ? QString() : QStringLiteral("NURSE REMARKS:") + first(log, 0);
    QString description;
    if (!itemCode.isEmpty())
        description = first(h.query(QStringLiteral("SELECT Description FROM Radiology.tbBillExamListing WHERE RevenueID = ? "
                                                   "AND ItemID = ? LIMIT 1"),
                                    {revenueId, itemCode}),
                            0);
    description.replace(u'&', QLatin1String("AND"));
    QString docName;
    if (!doctorCode.isEmpty())
        docName = first(h.query(QStringLiteral("SELECT substr(FirstName || ' ' || LastName || ', MD', 1, 48) FROM "
                                               "Build_File.tbCoDoctor WHERE DoctorID = ? LIMIT 1"),
                                {doctorCode}),
                        0);
    const QString allergies = allergiesHl7(h.handle(), hospNum);

    // Diagnosis and insurance.
    const ResultSet dx = h.query(patientClass == QLatin1String("I")
                                     ? QStringLiteral("SELECT substr(AdmDiagnosis, 1, 1000), substr(FinalDiagnosis, 1, 1000) "
                                                      "FROM Patient_Data.tbPatientHistory WHERE IDNum = ? LIMIT 1")
                                     : QStringLiteral("SELECT substr(AdmDiagnosis, 1, 1000), '' FROM "
                                                      "Patient_Data.tbOutPatientHistory WHERE IDNum = ? LIMIT 1"),
                                 {idNum});
    QString diagnosis = first(dx, 1).isEmpty() ? first(dx, 0) : first(dx, 1);
    diagnosis.remove(QLatin1String("\r\n"));
    QString company;
    if (hospNum == account)
        company = QStringLiteral("PERSONAL");
    else
        company = first(h.query(QStringLiteral("SELECT Company FROM Build_File.tbCoCompany WHERE AccountNum = ? LIMIT 1"),
                                {account}),
                        0);
    if (company.isEmpty())
        company = account;
    const QString empName = first(h.query(QStringLiteral("SELECT substr(LastName || '^' || FirstName || ' ' || "
                                                         "IFNULL(MiddleName, ''), 1, 48) FROM Password.tbpasswordmain "
                                                         "WHERE EmployeeID = ? LIMIT 1"),
                                          {receptionist}),
                                  0);

    bool numeric = false;
    requestNum.trimmed().toDouble(&numeric);
    const QString placer = numeric && !requestNum.trimmed().isEmpty() ? requestNum + revenueId : requestNum;
    const QString control = swfin == QLatin1String("C") ? QStringLiteral("CA") : QStringLiteral("NW");
    const QString modality = orderModality(revenueId);
    const QString transDateTime = tranDateA + tranDateB;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString crlf = QStringLiteral("\r\n");

    QString hl7 = QStringLiteral("MSH|^~\\&|RISRELAYON|KALDRAHIS|medavis RIS|MEDAVIS|") + transDateTime
                  + QStringLiteral(" ||ORM^O01|") + now + storedNum + QStringLiteral("|P|2.3.1 ") + crlf;
    hl7 += QStringLiteral("PID|1||") + hospNum + QStringLiteral("||") + patName + QStringLiteral("||") + birth + u'|'
           + first(pat, 2) + QStringLiteral("|||") + first(pat, 4) + QStringLiteral("||") + first(pat, 5)
           + QStringLiteral("^PRN^ph~") + first(pat, 3) + QStringLiteral("^ORN^CP") + crlf;
    hl7 += QStringLiteral("PV1||") + patientClass + QStringLiteral("|^") + room + QStringLiteral("|||||") + doctorCode + u'^'
           + docName + QStringLiteral("|||||||||||") + idNum + u'|' + crlf;
    hl7 += allergies;
    hl7 += QStringLiteral("DG1|1||^") + diagnosis + u'|' + crlf;
    hl7 += QStringLiteral("IN1|1|||") + company + u'|' + crlf;
    hl7 += QStringLiteral("ORC|") + control + u'|' + placer + QStringLiteral("|||||||") + transDateTime + u'|' + receptionist
           + u'^' + empName + QStringLiteral("||") + docName + u'|' + crlf;
    QString reasonAndRemarks = (reason.isEmpty() ? QString() : QStringLiteral("IMAGING REASON:") + reason + u';') + remarks;
    while (reasonAndRemarks.startsWith(u' '))
        reasonAndRemarks.remove(0, 1);
    while (reasonAndRemarks.endsWith(u' '))
        reasonAndRemarks.chop(1);
    hl7 += QStringLiteral("OBR||") + placer + QStringLiteral("||") + modality + itemCode + u'^' + description + u'|'
           + priority + u'|' + requestDay + requestTime + QStringLiteral("|||||A||") + reasonAndRemarks
           + QStringLiteral("|||||||||||") + modality + QStringLiteral("|||^^^") + tranDateA + QStringLiteral("||||")
           + history + u'|' + QStringLiteral("\r\x1c\r");

    const QString fileName = modality + placer + u'R';
    // A request waits in the queue once: an unsent earlier message of it is replaced.
    h.exec(QStringLiteral("DELETE FROM Radiology.tbHL7Queue WHERE RequestNum = ? AND RevenueID = ? AND IFNULL(HL7Status, '') = ''"),
           {requestNum, revenueCode});
    h.exec(QStringLiteral("INSERT INTO Radiology.tbHL7Queue (RequestNum, RevenueID, FileName, HL7, HL7Status, QueuedDate) "
                          "VALUES (?, ?, ?, ?, '', ?)"),
           {requestNum, revenueCode, fileName, hl7, nowIso()});
}

// Mode '1': the waiting order messages (FileName, HL7, RequestNum, RevenueID) in the order
// they were queued. Mode '2', request number, revenue: marks that request's waiting messages
// sent (HL7Status 'X'). Mode '3', request number, revenue: queues the request's order message
// again (queueOrderMessage); an unknown request or revenue is an error. Any other mode does
// nothing.
ResultSet radioHl7Format(Hospital &h, const QVariantList &args)
{
    const QString mode = arg(args, 0).trimmed();
    if (mode == QLatin1String("1"))
        return h.query(QStringLiteral("SELECT FileName, HL7, RequestNum, RevenueID FROM Radiology.tbHL7Queue "
                                      "WHERE IFNULL(HL7Status, '') = '' ORDER BY SequenceNo"));
    if (mode == QLatin1String("2")) {
        h.exec(QStringLiteral("UPDATE Radiology.tbHL7Queue SET HL7Status = 'X', SentDate = ? "
                              "WHERE RequestNum = ? AND RevenueID = ? AND IFNULL(HL7Status, '') = ''"),
               {nowIso(), arg(args, 1), arg(args, 2)});
        return {};
    }
    if (mode == QLatin1String("3")) {
        h.atomically([&] { queueOrderMessage(h, arg(args, 1).trimmed(), arg(args, 2).trimmed()); });
        return {};
    }
    return {};
}

// Mode '1': the waiting patient-edit messages of tbMasterHL7 as FileName, HL7 and RequestNum
// (the row's SequenceNo, which the program uses to mark the row sent), oldest first. Any other
// mode lists nothing.
ResultSet radioHl7EditPatient(Hospital &h, const QVariantList &args)
{
    if (arg(args, 0).trimmed() != QLatin1String("1"))
        return {};
    return h.query(QStringLiteral("SELECT FileName, HL7, CAST(SequenceNo AS TEXT) AS RequestNum FROM Radiology.tbMasterHL7 "
                                  "WHERE IFNULL(HL7Status, '') = '' ORDER BY SequenceNo"));
}

} // namespace

void registerRadiologyObjects(Hospital &hospital)
{
    sqlite3 *db = hospital.handle();
    if (!db)
        throw SqlError(QStringLiteral("The radiology functions need the SQLite connection."));
    const auto staff = std::make_shared<StaffDirectory>(db);
    hospital.registerProcedure(QStringLiteral("spRadio_SaveHL7Result"),
                               [staff](Hospital &h, const QVariantList &args) { return saveHl7Result(h, *staff, args); });
    hospital.registerProcedure(QStringLiteral("spRadioHL7Format"), radioHl7Format);
    hospital.registerProcedure(QStringLiteral("spRadioHL7EditPatient"), radioHl7EditPatient);

    const int flags = SQLITE_UTF8;
    if (sqlite3_create_function_v2(db, "fn_GetAllergiesHL7", 1, flags, nullptr, fnGetAllergiesHl7, nullptr, nullptr, nullptr)
            != SQLITE_OK
        || sqlite3_create_function_v2(db, "Fn_GetEmpID_HL7", 1, flags, new std::shared_ptr<StaffDirectory>(staff),
                                      fnGetEmpIdHl7, nullptr, nullptr,
                                      [](void *p) { delete static_cast<std::shared_ptr<StaffDirectory> *>(p); })
               != SQLITE_OK)
        throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace hospitaldb
