#pragma once
// The direct storage of a radiology result ("w/o SP" ticked): the result row of the
// department's result table (added or updated), a history row, the request's status flag,
// the nurse log book and the nurse communication file, written through statements on the
// session's connection.

#include "ResultIntake.h"

class Connection;
struct RevenueInfo;

// Where a result is filed: the revenue whose request table holds its request, and the request
// number it has there.
struct ResultTarget {
    const RevenueInfo *revenue = nullptr;
    QString requestNum;
};

// The revenue a result is stored under is the one whose request table holds its request (among
// the requests of that revenue's codes): first the revenue that a placer order number names
// (10001XR: XR), then the one of the department code, then every other revenue, so that a
// result whose modality belongs to another department (an annex CT, a catheterization) is
// filed with its request. The number is looked up as given and, for a placer order number, as
// the request number it was made from. No revenue holds it: IntakeError naming the request,
// and nothing is stored. Throws DbError when a look-up fails.
ResultTarget FindResultTarget(Connection &connection, const ResultValues &values);

// Stores one result under its request (FindResultTarget). The caller owns the transaction; every
// failure throws (DbError or IntakeError) with progress telling the step and field it stood at:
// a request found in no revenue's request table, and an update of the request's status that
// changes no row, are failures of the unit. Sets gblHospNum, gblRequestNum and gblPatientName
// once the result row is written.
void StoreResultDirect(Connection &connection, const ResultValues &values, IntakeProgress &progress);

// Whether a result was stored before the program stopped in the middle of storing it: its
// history row (with its report and verify date) is there or not. For the women's ultrasound,
// which keeps no history, a result row that holds another report cannot tell. Throws DbError.
enum class StoredBefore { Yes, No, Unknown };
StoredBefore ResultStoredBefore(Connection &connection, const ResultValues &values);

// The report text as the result tables keep it: "~" becomes CR and the file separator (28),
// the text stops before "Radiographer", and the "\X0D\\X0A\" escape becomes CR.
QString StoredReportText(QString report);

// The request a completion belongs to, in a request table. Orders leave with the placer order
// number (a numeric request number followed by the request's revenue code, 10001XR); when no
// request carries the number as given, such a number is taken back to the request number it
// was made from. Any other number is used as given.
QString RequestNumberOf(Connection &connection, const QString &requestTable, const QString &given);

// The patient's room for a visit: "OPD" for an outpatient visit (a "B" in the number), else
// the room of the admission; the empty text when there is none or the look-up fails.
QString GetROOMID(Connection &connection, const QString &IDNum);
