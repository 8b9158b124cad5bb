/*
 * Writes a radiology result straight into the department tables through statements on one
 * connection. FindResultTarget picks the revenue whose request table holds the request.
 * StoreResultDirect then adds or updates the result row, adds a history row, sets the request's
 * status flag and marks the nurse log book and communication file, recording the current
 * statement, step and field in IntakeProgress for the error report. ResultStoredBefore looks for
 * the history row after an interrupted run. The file-local helpers build the INSERT and UPDATE
 * text from Column lists.
 */
#include "ResultStorage.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "RevenueTable.h"

#include <QDateTime>


namespace {

// A column written: its name, its value as traced, and the value as the statement holds it.
struct Column {
    QString name;
    QString value;
    // The sqlStr form that the INSERT and UPDATE text carry, while value stays raw for the trace.
    QString literal;
};

// Every column made here is written as a string literal, since its literal is the value passed
// through sqlStr.
Column text(const QString &name, const QString &value)
{
    return {name, value, sqlStr(value)};
}

// The workstation's clock, as a date the database reads back.
QString nowText()
{
    return sqlDateTimeText(QDateTime::currentDateTime());
}

// Builds "INSERT INTO table (a, b) VALUES (x, y)" with names and literals in the list's order, so
// the caller's order of add calls is the column order.
QString insertStatement(const QString &table, const QList<Column> &columns)
{
    QStringList names;
    QStringList values;
    for (const Column &c : columns) {
        names << c.name;
        values << c.literal;
    }
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", "))
           + QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + u')';
}

// The where text is appended as given, so it must start with a space and WHERE; with an empty
// where the UPDATE reaches every row of the table.
QString updateStatement(const QString &table, const QList<Column> &columns, const QString &where)
{
    QStringList sets;
    for (const Column &c : columns)
        sets << c.name + QStringLiteral(" = ") + c.literal;
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) + where;
}

// Columns whose value is traced after it is written (while "Trace" is ticked).
bool tracedColumn(const QString &name)
{
    static const QStringList traced{
        QStringLiteral("RequestNum"),        QStringLiteral("HospNum"),   QStringLiteral("IDNum"),
        QStringLiteral("ItemCode"),          QStringLiteral("ExamTaken"), QStringLiteral("ResultDate"),
        QStringLiteral("VerifyDate"),        QStringLiteral("ExamDate"),  QStringLiteral("RequestDoctorCode"),
        QStringLiteral("RadCode"),           QStringLiteral("VerifyById"), QStringLiteral("InterpretationPureText"),
        QStringLiteral("RadTech")};
    return traced.contains(name);
}

} // namespace

// The order of steps matters: "~" is replaced first, then everything from the first "Radiographer"
// is dropped, so "Normal.~Radiographer X" keeps "Normal." followed by CR and character 28; the
// escape is replaced last, only in the text that remains.
QString StoredReportText(QString report)
{
    report.replace(u'~', QString(QChar(13)) + QChar(28));
    const qsizetype cut = report.indexOf(QLatin1String("Radiographer"));
    if (cut >= 0)
        report.truncate(cut);
    report.replace(QLatin1String("\\X0D\\\\X0A\\"), QString(QChar(13)));
    return report;
}

QString GetROOMID(Connection &connection, const QString &IDNum)
{
    // Any "B" anywhere in the visit number counts as outpatient, and then no query is sent.
    if (IDNum.contains(u'B'))
        return QStringLiteral("OPD");
    try {
        const Recordset rs = connection.open(QStringLiteral("SELECT TOP 1 ")
                                             + QStringLiteral(" RoomID FROM Patient_Data..tbPatient    WITH (NOLOCK)  ")
                                             + QStringLiteral(" WHERE IDNum=") + sqlStr(IDNum));
        return rs.recordCount() > 0 ? rs.text(0, QStringLiteral("RoomID")) : QString();
    } catch (const DbError &e) {
        TraceLog(QStringLiteral("GetROOMID ") + e.description());
        return QString();
    }
}

QString RequestNumberOf(Connection &connection, const QString &requestTable, const QString &given)
{
    auto exists = [&](const QString &number) {
        return connection
                   .open(QStringLiteral("SELECT TOP 1 RequestNum FROM ") + requestTable
                         + QStringLiteral(" WITH (NOLOCK) WHERE RequestNum = ") + sqlStr(number))
                   .recordCount()
               > 0;
    };
    // With the header's example, 10001XR yields 10001. The given number is checked first, so a
    // request that really carries 10001XR keeps it; only if it is absent is 10001 tried, and if
    // that is absent too the given number comes back unchanged. A number with no placer form costs
    // no query.
    const QString made = PlacerRequestNumber(given);
    if (made.isEmpty() || exists(given))
        return given;
    return exists(made) ? made : given;
}

ResultTarget FindResultTarget(Connection &connection, const ResultValues &v)
{
    const QString given = v.requestNum.trimmed();
    const QString made = PlacerRequestNumber(given);
    QStringList numbers{given};
    if (!made.isEmpty())
        numbers << made;

    QList<const RevenueInfo *> revenues;
    // Null look-ups and revenues already listed are skipped, so the first two revenues are not
    // queried again when the loop over gblRevenues reaches them.
    auto consider = [&revenues](const RevenueInfo *r) {
        if (r && !revenues.contains(r))
            revenues << r;
    };
    // The revenue code is the text after the made number, e.g. "xr" in 10001xr, upper-cased to XR
    // before the look-up.
    if (!made.isEmpty())
        consider(FindRevenue(given.mid(made.size()).toUpper()));
    consider(FindRevenue(v.departmentCode));
    for (const RevenueInfo &r : std::as_const(gblRevenues))
        consider(&r);

    for (const RevenueInfo *r : std::as_const(revenues)) {
        // A request table may hold the requests of several revenues (the revenue's codes say
        // which are its own).
        const QString own = r->IncludeRevenue.trimmed().isEmpty()
                                ? QString()
                                : QStringLiteral(" AND RevenueID IN (") + r->IncludeRevenue + u')';
        // Within each revenue the number as given is tried before the one it was made from, and
        // the earlier revenue wins even if a later one holds the given number.
        for (const QString &number : std::as_const(numbers)) {
            const QString sql = QStringLiteral("SELECT TOP 1 RequestNum FROM RADIOLOGY..") + r->RequestTableName
                                + QStringLiteral(" WITH (NOLOCK) WHERE RequestNum = ") + sqlStr(number) + own;
            if (connection.open(sql).recordCount() > 0)
                return {r, number};
        }
    }
    // Reached only when neither number is found in any listed revenue's request table.
    throw IntakeError(QStringLiteral("The result of request ") + given + QStringLiteral(" (modality ")
                      + v.modality.toUpper() + QStringLiteral(") is not stored: no revenue's request table holds "
                                                              "the request"));
}

void StoreResultDirect(Connection &connection, const ResultValues &v, IntakeProgress &progress)
{
    // Cleaned and trimmed once; the same text goes into Interpretation, InterpretationPureText and
    // the history row.
    const QString report = StoredReportText(v.reportText).trimmed();
    const QString hospNum = v.hospNum.trimmed();
    const QString idNum = v.idNum.trimmed();
    const QString radiologist = v.radiologistCode.trimmed();

    auto run = [&](const QString &statement) {
        progress.lastStatement = statement;
        connection.execute(statement);
    };
    auto open = [&](const QString &statement) {
        progress.lastStatement = statement;
        return connection.open(statement);
    };

    // The radiographer's employee id.
    QString radTech;
    // With no radiographer, or no row from the function, RadTech is written as an empty string.
    if (!v.radiographer.isEmpty()) {
        progress.lastStep = QStringLiteral(" Radiology.dbo.Fn_GetEmpID_HL7");
        const Recordset rs = open(QStringLiteral("SELECT Radiology.dbo.Fn_GetEmpID_HL7(") + sqlStr(v.radiographer.trimmed())
                                  + QStringLiteral(") as EmpID"));
        if (rs.recordCount() > 0)
            radTech = rs.text(0, 0);
    }

    // Cleared before any step that can throw, so after a failure they hold nothing of an earlier
    // result; they are set again only once the result row is written.
    gblHospNum.clear();
    gblRequestNum.clear();
    // A result with nowhere to go is not taken as handled: the file is set aside in "failed"
    // for the operator instead of being filed away unstored, or beside the wrong request.
    if (!FindRevenue(v.departmentCode))
        TraceLog(QStringLiteral("Handle input, revenue not found ") + v.modality.toUpper());
    const ResultTarget target = FindResultTarget(connection, v);
    const RevenueInfo *revenue = target.revenue;
    const QString requestNum = target.requestNum;
    // The women's ultrasound table gets no patient, item, doctor or room columns and takes
    // SonologistID instead; it also gets no history row and no status flag.
    const bool womens = revenue->ResultTableName.toUpper() == u"TBULWOMENSRESULTOB";
    const QString resultTable = QStringLiteral("RADIOLOGY..") + revenue->ResultTableName;

    progress.lastStep = QStringLiteral("SELECT * FROM  RADIOLOGY..") + revenue->ResultTableName;

    // The result row, in the order its columns are written.
    QList<Column> columns;
    auto add = [&](const QString &name, const QString &value) { columns.append(text(name, value)); };
    if (!womens) {
        progress.lastField = QStringLiteral("HospNum");
        add(QStringLiteral("HospNum"), hospNum);
        add(QStringLiteral("IDNum"), idNum);
        add(QStringLiteral("ItemCode"), v.itemCode);
        add(QStringLiteral("ExamTaken"), v.serviceText.trimmed());
    }
    add(QStringLiteral("RequestNum"), requestNum);
    progress.lastField = QStringLiteral("TransDate");
    add(QStringLiteral("TransDate"), nowText());
    progress.lastField = QStringLiteral("ResultDate VerifyDate ExamDate ");
    add(QStringLiteral("ResultDate"), hl7SqlDateToMinute(v.reportStatusTime));
    // The verify date is the message time when gblLISId is "MEDAVIS", else the report status time;
    // ResultStoredBefore makes the same choice when it reads this table back.
    add(QStringLiteral("VerifyDate"),
        hl7SqlDateToMinute(gblLISId == u"MEDAVIS" ? v.messageTime : v.reportStatusTime));
    add(QStringLiteral("ExamDate"), hl7SqlDateToMinute(v.transactionTime));
    if (womens) {
        progress.lastField = QStringLiteral("SonologistID");
        add(QStringLiteral("SonologistID"), radiologist);
    } else {
        progress.lastField = QStringLiteral("RoomID");
        const QString room = GetROOMID(connection, idNum);
        add(QStringLiteral("RequestDoctorCode"), v.attendingDoctor.trimmed());
        add(QStringLiteral("RadCode"), radiologist);
        add(QStringLiteral("VerifyById"), radiologist);
        add(QStringLiteral("InterpretationPureText"), report);
        add(QStringLiteral("RadTech"), radTech);
        add(QStringLiteral("RoomID"), room);
    }
    add(QStringLiteral("Interpretation"), report);

    // The result row is added or updated by request number, so a later result for the same request
    // overwrites the columns instead of adding a second row.
    const Recordset existing = open(QStringLiteral("SELECT * FROM  ") + resultTable + QStringLiteral(" WHERE RequestNum=")
                                    + sqlStr(requestNum));
    progress.lastField = QStringLiteral("Interpretation");
    if (existing.recordCount() == 0)
        run(insertStatement(resultTable, columns));
    else
        run(updateStatement(resultTable, columns, QStringLiteral(" WHERE RequestNum = ") + sqlStr(requestNum)));
    gblHospNum = hospNum;
    gblRequestNum = requestNum;
    gblPatientName = (v.familyName + u'^' + v.givenName).trimmed();
    // The values are traced only after the write succeeded, and only for the columns tracedColumn
    // names.
    if (TraceEnabled()) {
        for (const Column &c : std::as_const(columns))
            if (tracedColumn(c.name))
                TraceLog(c.name + QStringLiteral(": ") + c.value);
    }

    if (!womens) {
        progress.lastStep = QStringLiteral("SELECT * FROM  RADIOLOGY..  history ");
        progress.lastField.clear();
        // The history row is added for every result, with the verify date always taken from the
        // message time, and Version as the integer 1.
        run(insertStatement(QStringLiteral("RADIOLOGY..") + revenue->HistoryTableName,
                            {text(QStringLiteral("HospNum"), hospNum),
                             text(QStringLiteral("IDNum"), idNum),
                             text(QStringLiteral("ItemCode"), v.serviceCode.trimmed()),
                             text(QStringLiteral("RequestNum"), requestNum),
                             text(QStringLiteral("RadCode"), radiologist),
                             text(QStringLiteral("Interpretation"), report),
                             text(QStringLiteral("TranscribedByID"), radiologist),
                             text(QStringLiteral("VerifyByID"), radiologist),
                             text(QStringLiteral("VerifyDate"), hl7SqlDateToMinute(v.messageTime)),
                             {QStringLiteral("Version"), QStringLiteral("1"), sqlInt(1)}}));

        progress.lastStep = QStringLiteral("UPDATE  RADIOLOGY..") + revenue->RequestTableName;
        // The status column's name comes from the revenue, so each request table may flag
        // completion in its own field.
        const QString status = QStringLiteral("UPDATE  RADIOLOGY..") + revenue->RequestTableName + QStringLiteral("   SET ")
                               + revenue->StatusSWFinField + QStringLiteral(" = 'Y' WHERE RequestNum = ") + sqlStr(requestNum);
        progress.lastStatement = status;
        // A result whose request keeps its status would stand stored and unmarked.
        if (connection.execute(status) == 0)
            throw IntakeError(QStringLiteral("The status of request ") + requestNum + QStringLiteral(" in RADIOLOGY..")
                              + revenue->RequestTableName + QStringLiteral(" was not set: the update changed no row"));
    }

    // The nurse log book row of the examination, booked under the request's revenue. Orders
    // carry the item with its modality prefix (CR88) while the ward books the bare item (88):
    // either form matches.
    const QString logWhere = QStringLiteral(" WHERE RequestNum = ") + sqlStr(requestNum) + QStringLiteral(" ")
                             + QStringLiteral(" AND HospNum = ") + sqlStr(hospNum) + QStringLiteral(" ")
                             + QStringLiteral(" AND IDNum = ") + sqlStr(idNum) + QStringLiteral(" ")
                             + QStringLiteral(" AND RevenueID = ") + sqlStr(revenue->RevenueID) + QStringLiteral(" ")
                             + QStringLiteral(" AND ItemID IN (") + sqlStr(v.serviceCode) + u',' + sqlStr(v.itemCode)
                             + QStringLiteral(") ");
    // A ward's row is updated where its select finds it; a missing one is traced, not failed.
    auto updateFound = [&](const QString &select, const QString &table, const QList<Column> &set,
                           const QString &where) {
        progress.lastStep = select;
        if (open(select).recordCount() == 0)
            TraceError(QStringLiteral("Cannot Find row to update ") + select);
        else
            run(updateStatement(table, set, where));
    };
    // The log book row is set to RecordStatus W, with the radiologist and the workstation's time
    // as the result.
    updateFound(QStringLiteral("SELECT RecordStatus,ResultBy,ResultDate FROM STATION..tbNurseLogBook ") + logWhere,
                QStringLiteral("STATION..tbNurseLogBook"),
                {text(QStringLiteral("RecordStatus"), QStringLiteral("W")),
                 text(QStringLiteral("ResultBy"), radiologist),
                 text(QStringLiteral("ResultDate"), nowText())},
                logWhere);

    const QString commWhere = QStringLiteral(" WHERE RequestNum = ") + sqlStr(requestNum) + QStringLiteral(" ");
    // The communication file row is matched by request number alone and set to X.
    updateFound(QStringLiteral("SELECT  RecordStatus FROM STATION..tbNurseCommunicationFile ") + commWhere,
                QStringLiteral("STATION..tbNurseCommunicationFile"),
                {text(QStringLiteral("RecordStatus"), QStringLiteral("X"))}, commWhere);
}

StoredBefore ResultStoredBefore(Connection &connection, const ResultValues &v)
{
    ResultTarget target;
    try {
        // An IntakeError means no request table holds the request, so StoreResultDirect would have
        // thrown before writing anything.
        target = FindResultTarget(connection, v);
    } catch (const IntakeError &) {
        return StoredBefore::No; // nothing of it can have been stored
    }
    const RevenueInfo *revenue = target.revenue;
    const QString report = StoredReportText(v.reportText).trimmed();
    const QString requestNum = target.requestNum;
    const bool womens = revenue->ResultTableName.toUpper() == u"TBULWOMENSRESULTOB";
    // The history row is written in the same transaction as the result row and no later
    // result changes it: whether it is there tells whether the result was committed. The
    // texts are compared here rather than in the statement (a report column may be of a type
    // the server does not compare with "=").
    const QString table = womens ? revenue->ResultTableName : revenue->HistoryTableName;
    const Recordset rs = connection.open(QStringLiteral("SELECT Interpretation, VerifyDate FROM RADIOLOGY..") + table
                                         + QStringLiteral(" WITH (NOLOCK) WHERE RequestNum = ") + sqlStr(requestNum));
    // The verify date as the storage writes it into that table.
    const QString verifyTime = womens && gblLISId != u"MEDAVIS" ? v.reportStatusTime : v.messageTime;
    const QDateTime verified = readDatabaseDateTime(hl7SqlDateToMinute(verifyTime));
    for (int r = 0; r < rs.recordCount(); ++r) {
        if (rs.text(r, 0) != report)
            continue;
        const QString stored = rs.text(r, 1);
        // Only the first sixteen characters of the stored date are read, matching the minute
        // precision that hl7SqlDateToMinute gives the written value.
        const QDateTime when = readDatabaseDateTime(stored.left(16));
        // When the report text is equal, a stored date that cannot be read still counts as a
        // match.
        if (!when.isValid() || when == verified)
            return StoredBefore::Yes;
    }
    // The women's ultrasound keeps one row, which a later result replaces: not finding this
    // result there does not tell that it was never stored.
    return womens ? StoredBefore::Unknown : StoredBefore::No;
}
