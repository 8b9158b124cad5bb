#pragma once
// Completion messages: the RIS reports an examination as performed; its time becomes the
// request's RIS exam date in the request table of the department.

#include "ResultIntake.h"

#include <QString>

class Connection;

// Handles one completion message (segments separated by CR): the message is read whole,
// then the exam date is written in one transaction. Done when committed; a failure is rolled
// back, shown and logged, and is Refused (the message's fault: no request of its numbers, a
// date that is no date), RetryLater (a failing statement), Fault (a passing fault: the
// database busy, locked, full or out of reach) or Busy (the intake is busy).
Intake HandleInputCompleteResult(const QString &LISData);
// True when the transaction was committed (Intake::Done).
bool HandleInputComplete(const QString &LISData);

// Writes RISExamDate into the request table of the department and returns the rows changed.
// Modality receives the mapped department code. Throws DbError, or IntakeError when no
// request row carries the message's numbers.
int UpdateRequestExamDate(const QString &HospNum, const QString &IDNum, const QString &RequestNum, QString &Modality,
                          const QString &RISExamDate);

// The department code a completion maps its modality to ("CR" and "RF" to "XR", "MG" to
// "MM", "US" through CheckRevenue), and the start of the statement for that code.
QString CompletionDepartmentCode(const QString &modality, const QString &hospNum, const QString &idNum,
                                 const QString &requestNum);
QString ExamDateStatementStart(const QString &departmentCode);
QString ExamDateStatement(const QString &departmentCode, const QString &HospNum, const QString &IDNum,
                          const QString &RequestNum, const QString &RISExamDate);
