#pragma once
// The radiology revenue table: the active revenues of radiology..tbradiologyrevenues with
// their request, result and history tables, loaded once per start-up. It is the program's one
// copy of the revenues: every name in it is checked once, at the load, before any statement
// takes it (the session component's revenue list reads it too).

#include <QList>
#include <QString>

struct RevenueInfo {
    QString RevenueID;        // 0
    QString ResultTableName;  // 1
    QString RequestTableName; // 2
    QString DICOMModality;    // 3
    QString SectionName;      // 4
    QString StatusSWFinField; // 5; "SWFin" when the column is empty
    QString IncludeRevenue;   // 6; quoted codes ready for an IN list
    QString ExcludeRevenue;   // 7
    QString HistoryTableName; // 8
    // The revenue's exam table in Build_File and that table's item-code column (the export's
    // exam names); both empty when the revenue names none, or none that can go into a statement.
    QString ExamTableName;    // 9
    QString ExamCodeField;    // 10

    // The field at its position, for the callers that index the fields.
    QString field(int position) const;
};

class Connection;

// The statement of the load, word for word (with its trailing blank).
inline const QString kLoadRevenuesSql = QStringLiteral(
    "Select Sectionname,RevenueID,ResultTableName,RequestTableName,DICOMModality,* from "
    "radiology..tbradiologyrevenues WITH (NOLOCK) WHERE Active=1 ");

// Replaces gblRevenues with the active revenues of the connection (plus the "RI" row when
// the VESK client option is on) and sets gblRevenueMax. On a failure the rows read so far
// stay, and the error's description is returned ("" on success); LoadRevenues shows it.
QString loadRevenueTable(Connection *connection, bool vesk);

// Loads through the session's connection; a failure shows "LoadRevenues " + description in
// a message box with the program's title and a single OK button.
void LoadRevenues();

// The first row whose RevenueID, in upper case, equals code; nullptr when none does.
const RevenueInfo *FindRevenue(const QString &code);

// A table name that a listing hands back with its revenue code (the request or the result
// table of a listed row), checked again before it goes into a statement: the name when it is
// that table of a revenue of that code, else the empty text.
QString ListedRequestTable(const QString &revenueId, const QString &table);
QString ListedResultTable(const QString &revenueId, const QString &table);

// The statement that reads the exam table of the "RI" row added for the VESK client, which the
// load's statement does not list when the database's own "RI" revenue is not active.
inline const QString kRiExamTableSql = QStringLiteral(
    "SELECT ExamTableName, ExamCodeField FROM radiology..tbradiologyrevenues WITH (NOLOCK) WHERE RevenueID = 'RI'");
