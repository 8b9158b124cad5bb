#pragma once
// The result export file the RIS loads: a header line and one line of twenty "|"-separated
// fields per result, Latin-1, lines ended by CR LF.

#include <QDateTime>
#include <QString>
#include <QStringList>

// "RESULTS mm dd yyyy hh mm .txt" in the program's directory.
QString exportFileName(const QDateTime &when);
QString exportFilePath(const QDateTime &when);

// A value between double quotes, its leading and trailing blanks removed.
QString exportQuoted(const QString &value);
// A report text with CR, LF and the double quote written as \X0D, \X0A and \X22.
QString exportEscapedReport(const QString &text);
// The telephone number without dashes; "NONE" when shorter than 11 characters.
QString exportPhone(const QString &telNum);
// The mobile number without dashes; empty when shorter than 11 characters.
QString exportMobile(const QString &cellNum);

// The header line with its trailing "|" (without the line end).
QString exportHeaderLine();

// The values of one data line, as read for one result.
struct ExportLine {
    QString patientId, sex, lastName, firstName, birthDate, street, postCode, phone, mobile, examId, examName,
        examDate, referrer, studyUid, requestNum, reportDate, radiologist, interpretation, interpretationText;
};

// The twenty fields of a line, quoted where the loader expects quotes, without a trailing "|"
// and without the line end. phone and mobile are taken as normalised already; the report
// texts are escaped here, and a plain text that is RTF is left empty.
QString exportDataLine(const ExportLine &line);
