#pragma once
// Date texts of the embedded hospital. Every date column (declared DATETIME in the schema) holds
// its dates in one form, 'YYYY-MM-DD HH:MM:SS.mmm', so that they compare as dates do: the
// translator turns a text into that form where SQL Server would read it as a date (a date
// column's comparison, INSERT or UPDATE, CONVERT, DATEADD), and nowhere else. The translator
// and the SQLite functions read and write them here.

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

namespace hospitaldb {
class Hospital;
}

namespace hospitaldb::tsqldates {

struct DateTime {
    QDate date;
    QTime time; // always valid; midnight for a date without time
};

// 'YYYY-MM-DD', optionally followed by a blank or 'T' and 'HH:MM', 'HH:MM:SS' or
// 'HH:MM:SS.f' (fraction digits beyond milliseconds are dropped).
std::optional<DateTime> parseIso(QStringView text);

// 'M/D/YYYY' with one- or two-digit month and day, optionally followed by blanks and a time
// 'H:MM', 'H:MM:SS' or 'H:MM:SS.f' (one to three fraction digits), optionally followed by AM
// or PM (with or without a blank before it). Surrounding blanks are allowed.
std::optional<DateTime> parseMonthDayYear(QStringView text);

// 'YYYY-MM-DD HH:MM:SS.mmm', the stored form.
QString formatIso(const DateTime &value);

// A text as SQL Server (us_english, month/day/year) reads it as a datetime: ISO (with 'T' or a
// blank), 'YYYYMMDD' with an optional time, month/day/year, and "Mon D YYYY" with an optional
// time and AM/PM (CONVERT's style 100); the empty text is 1900-01-01 midnight. Years from 1753
// to 9999. Empty for anything else.
std::optional<DateTime> parseSqlServer(QStringView text);

// The message SQL Server fails a conversion of a text that is no date with.
QString conversionFailedMessage();

// The names (in lower case) of the hospital's date columns: the columns the schema declares
// DATETIME, in every table that has a column of that name.
const QSet<QString> &dateColumns();
inline bool isDateColumn(const QString &name)
{
    return dateColumns().contains(name.toLower());
}

// Brings the dates of a hospital written before every date had one stored form into that form
// (once: the databases' user_version records it). A text of a date column that reads as no
// date is left as it is. Runs in one transaction; throws SqlError.
void normalizeStoredDates(Hospital &hospital);

} // namespace hospitaldb::tsqldates
