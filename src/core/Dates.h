#pragma once
// Dates, one way each: the time stamps of HL7 messages read, the dates an operator types read,
// the dates the database hands back read, and every date written into a statement.
//
// Into SQL a date goes as 'yyyy-MM-ddTHH:mm:ss' (milliseconds on request), which SQL Server
// reads the same under every language and date-format setting. A date that is no date never
// goes in as '' (which the server reads as 1900-01-01): it is a DateError.
//
// A range of days is half-open: from the first moment of its first day up to, not including,
// the first moment of the day after its last, so that no millisecond of the last day is lost.

#include "Errors.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// A text that is no date, or a local time that the workstation's clock never shows (the hour a
// daylight-saving change skips).
class DateError : public RelayonError {
public:
    using RelayonError::RelayonError;
};

// --- HL7 time stamps ------------------------------------------------------------------------

// An HL7 time stamp "YYYY[MM[DD[HH[MM[SS[.S...]]]]]][+/-ZZZZ]" as the local date and time it
// names: the parts left out take their first value (a date alone is midnight), the fraction of
// a second is not kept, and a time with an offset from UTC is the local clock's time of that
// moment. Throws DateError for a text that is no date and time, and for a time without an
// offset in a daylight-saving gap.
QDateTime readHL7TimeStamp(const QString &text);

// The SQL date text of an HL7 time stamp, to the minute (the radiology tables' result dates) or
// to the second. Throws DateError as readHL7TimeStamp does.
QString hl7SqlDateToMinute(const QString &timeStamp);
QString hl7SqlDateToSecond(const QString &timeStamp);

// --- Dates into SQL -------------------------------------------------------------------------

// 'yyyy-MM-ddTHH:mm:ss' (".zzz" added on request), without quotes, for a value that goes
// through sqlStr with others. Throws DateError for an invalid date-time.
QString sqlDateTimeText(const QDateTime &when, bool milliseconds = false);
// The same, quoted; a null date-time (QDateTime()) is NULL. Throws DateError for a date-time
// that is not null but invalid (a time in a daylight-saving gap).
QString sqlDateTime(const QDateTime &when, bool milliseconds = false);
// The first moment of a day, 'yyyy-MM-ddT00:00:00', without quotes: the bounds of a half-open
// range of days (">= first day" and "< the day after the last"). No time zone is involved, so
// a day whose midnight a daylight-saving change skips still has its bound.
QString sqlDayStartText(const QDate &day);

// --- Dates from the database ----------------------------------------------------------------

// A date and time as the database hands it back ('yyyy-MM-dd HH:mm:ss[.zzz]', or ISO with 'T'),
// as a wall-clock value that goes back into SQL as it came (no time zone: UTC-based, never in a
// gap). Invalid when the text is no date.
QDateTime readDatabaseDateTime(const QString &text);

// --- Operator dates -------------------------------------------------------------------------

// A date as an operator types it, whatever the system's locale: month/day/year as the windows
// show it (12/1/2026, 12/01/2026) or year-month-day (2026-12-01); a time may follow after a
// blank (H:mm or H:mm:ss; in the year-month-day form also after 'T'). Blanks around it are
// allowed. Years have four digits.
struct OperatorDate {
    QDate date;
    QTime time; // midnight when none was typed

    // 'yyyy-MM-ddTHH:mm:ss', without quotes, as typed (no time zone: the stored dates are the
    // hospital's wall-clock times).
    QString sqlText() const;
};
// Empty for an empty text and for anything else than the forms above.
std::optional<OperatorDate> readOperatorDate(const QString &text);

// The forms an operator date is accepted in, for the message that refuses one:
// "month/day/year (12/1/2026) or year-month-day (2026-12-01)".
QString operatorDateForms();
// The refusal of a date box's text: caption + " \"" + text + "\" is not a date. Type it as " +
// the forms + ". Nothing was searched."
QString operatorDateRefusal(const QString &caption, const QString &text);
