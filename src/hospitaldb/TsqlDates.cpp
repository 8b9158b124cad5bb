#include "TsqlDates.h"

#include "Hospital.h"

namespace hospitaldb::tsqldates {

namespace {

// A small cursor over the text; every reader leaves the position alone when it fails.
struct Cursor {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool peekIs(char16_t c) const { return i < s.size() && s[i] == c; }
    bool take(char16_t c)
    {
        if (!peekIs(c))
            return false;
        ++i;
        return true;
    }
    qsizetype skipBlanks()
    {
        const qsizetype from = i;
        while (i < s.size() && s[i] == u' ')
            ++i;
        return i - from;
    }
    // Reads between minDigits and maxDigits decimal digits.
    std::optional<int> digits(int minDigits, int maxDigits, int *count = nullptr)
    {
        int n = 0;
        int value = 0;
        while (n < maxDigits && i + n < s.size() && s[i + n] >= u'0' && s[i + n] <= u'9') {
            value = value * 10 + (s[i + n].unicode() - u'0');
            ++n;
        }
        if (n < minDigits)
            return std::nullopt;
        i += n;
        if (count)
            *count = n;
        return value;
    }
};

// Milliseconds from fraction digits: '9' is 900, '99' is 990, '123' is 123.
int fractionToMs(int value, int digitCount)
{
    while (digitCount < 3) {
        value *= 10;
        ++digitCount;
    }
    return value;
}

// The digits one part of a date may have.
struct Width {
    int minDigits, maxDigits;
};

// How a date written year first and its clock are set down: the separator between year, month
// and day (0: none); before the clock one or more blanks (else one blank or 'T'); the hour's
// fewest digits; whether fraction digits beyond the milliseconds are skipped.
struct YearFirstForm {
    char16_t dateSep;
    bool blanksBeforeClock;
    int minHourDigits;
    bool extraDigits;
};

// The time of day a text names, read before it is checked.
struct Clock {
    int hour = 0, minute = 0, second = 0, ms = 0;
};

} // namespace

// The optional ":ss" and ".fff" after the minutes; false when they are malformed. With
// extraDigits, digits beyond the milliseconds are skipped.
static bool takeSeconds(Cursor &c, int &sec, int &ms, bool extraDigits)
{
    if (!c.take(u':'))
        return true;
    const auto ss = c.digits(2, 2);
    if (!ss)
        return false;
    sec = *ss;
    if (c.take(u'.')) {
        int n = 0;
        const auto f = c.digits(1, 3, &n);
        if (!f)
            return false;
        ms = fractionToMs(*f, n);
        while (extraDigits && !c.atEnd() && c.s[c.i] >= u'0' && c.s[c.i] <= u'9')
            ++c.i;
    }
    return true;
}

// A date of three numbers, each of its width, with sep between them (none where sep is 0), the
// year first or (monthFirst) month, day, year; empty when a number is missing or there is no
// such day.
static std::optional<QDate> takeDate(Cursor &c, char16_t sep, const Width (&widths)[3], bool monthFirst)
{
    int parts[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && sep != 0 && !c.take(sep))
            return std::nullopt;
        const auto n = c.digits(widths[k].minDigits, widths[k].maxDigits);
        if (!n)
            return std::nullopt;
        parts[k] = *n;
    }
    const QDate date = monthFirst ? QDate(parts[2], parts[0], parts[1]) : QDate(parts[0], parts[1], parts[2]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The clock 'H:MM[:SS[.f]]', the hour of minHourDigits to two digits; false when it is
// malformed. extraDigits as for takeSeconds.
static bool takeClock(Cursor &c, int minHourDigits, Clock &clock, bool extraDigits)
{
    const auto h = c.digits(minHourDigits, 2);
    if (!h || !c.take(u':'))
        return false;
    const auto mi = c.digits(2, 2);
    if (!mi)
        return false;
    clock.hour = *h;
    clock.minute = *mi;
    return takeSeconds(c, clock.second, clock.ms, extraDigits);
}

// The date at the clock's time; empty when the clock names no time of day.
static std::optional<DateTime> at(const QDate &date, const Clock &clock)
{
    const QTime time(clock.hour, clock.minute, clock.second, clock.ms);
    if (!time.isValid())
        return std::nullopt;
    return DateTime{date, time};
}

// Year, month and day (four, two and two digits) with the form's separator between them,
// optionally followed by the form's separation and a clock that ends the text.
static std::optional<DateTime> parseYearFirst(QStringView text, const YearFirstForm &form)
{
    Cursor c{text};
    const auto date = takeDate(c, form.dateSep, {{4, 4}, {2, 2}, {2, 2}}, false);
    if (!date)
        return std::nullopt;
    if (c.atEnd())
        return DateTime{*date, QTime(0, 0)};
    const bool separated = form.blanksBeforeClock ? c.skipBlanks() > 0 : c.take(u' ') || c.take(u'T');
    Clock clock;
    if (!separated || !takeClock(c, form.minHourDigits, clock, form.extraDigits) || !c.atEnd())
        return std::nullopt;
    return at(*date, clock);
}

std::optional<DateTime> parseIso(QStringView text)
{
    return parseYearFirst(text, YearFirstForm{u'-', false, 2, true});
}

std::optional<DateTime> parseMonthDayYear(QStringView text)
{
    Cursor c{text};
    c.skipBlanks();
    const auto date = takeDate(c, u'/', {{1, 2}, {1, 2}, {4, 4}}, true);
    if (!date)
        return std::nullopt;
    c.skipBlanks();
    if (c.atEnd())
        return DateTime{*date, QTime(0, 0)};

    Clock clock;
    if (!takeClock(c, 1, clock, false))
        return std::nullopt;
    c.skipBlanks();
    if (!c.atEnd()) {
        const QChar m = c.s[c.i].toUpper();
        if ((m != u'A' && m != u'P') || c.i + 1 >= c.s.size() || c.s[c.i + 1].toUpper() != u'M')
            return std::nullopt;
        c.i += 2;
        if (clock.hour < 1 || clock.hour > 12)
            return std::nullopt;
        clock.hour = clock.hour % 12 + (m == u'P' ? 12 : 0);
        c.skipBlanks();
        if (!c.atEnd())
            return std::nullopt;
    }
    return at(*date, clock);
}

QString formatIso(const DateTime &value)
{
    return value.date.toString(u"yyyy-MM-dd") + u' ' + value.time.toString(u"HH:mm:ss.zzz");
}

namespace {

// 'YYYYMMDD', optionally followed by blanks and 'HH:MM[:SS[.f]]'.
std::optional<DateTime> parseUnseparated(QStringView text)
{
    return parseYearFirst(text, YearFirstForm{0, true, 1, false});
}

// "Mon D YYYY" (or the month's whole name), optionally followed by a time 'H:MM[:SS[.f]]' and
// AM or PM: CONVERT's style 100 ("Jan  5 2024  2:05PM") read back.
std::optional<DateTime> parseMonthName(QStringView text)
{
    static const char *const names[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
    Cursor c{text};
    qsizetype end = 0;
    while (end < text.size() && text[end].isLetter())
        ++end;
    if (end < 3)
        return std::nullopt;
    const QString word = text.first(end).toString().toLower();
    int month = 0;
    for (int i = 0; i < 12 && month == 0; ++i) {
        const QLatin1String name(names[i]);
        if (word == name || (word.size() == 3 && name.startsWith(word)))
            month = i + 1;
    }
    if (month == 0)
        return std::nullopt;
    c.i = end;
    if (c.skipBlanks() == 0)
        return std::nullopt;
    const auto d = c.digits(1, 2);
    if (!d || c.skipBlanks() == 0)
        return std::nullopt;
    const auto y = c.digits(4, 4);
    if (!y)
        return std::nullopt;
    const QDate date(*y, month, *d);
    if (!date.isValid())
        return std::nullopt;
    if (c.atEnd())
        return DateTime{date, QTime(0, 0)};
    if (c.skipBlanks() == 0)
        return std::nullopt;
    // The rest is the time of a month/day/year text.
    return parseMonthDayYear(date.toString(u"M/d/yyyy") + u' ' + text.mid(c.i).toString());
}

} // namespace

std::optional<DateTime> parseSqlServer(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return DateTime{QDate(1900, 1, 1), QTime(0, 0)};
    std::optional<DateTime> value;
    if (t.contains(u'/'))
        value = parseMonthDayYear(t);
    else if (t.size() > 4 && t[4] == u'-')
        value = parseIso(t);
    else if (t[0].isDigit())
        value = parseUnseparated(t);
    else
        value = parseMonthName(t);
    if (!value || value->date.year() < 1753 || value->date.year() > 9999)
        return std::nullopt;
    return value;
}

QString conversionFailedMessage()
{
    return QStringLiteral("Conversion failed when converting date and/or time from character string.");
}

const QSet<QString> &dateColumns()
{
    // The columns the schema scripts declare DATETIME; a test holds the two together.
    static const QSet<QString> columns{
        QStringLiteral("admdate"),    QStringLiteral("birthdate"),   QStringLiteral("datemodified"),
        QStringLiteral("datereceived"), QStringLiteral("dcrdate"),   QStringLiteral("examdate"),
        QStringLiteral("exportdate"), QStringLiteral("identifieddate"), QStringLiteral("mssdiscountexpiry"),
        QStringLiteral("queueddate"), QStringLiteral("requestdate"), QStringLiteral("resultdate"),
        QStringLiteral("risexamdate"), QStringLiteral("sentdate"),   QStringLiteral("transdate"),
        QStringLiteral("verifydate")};
    return columns;
}

} // namespace hospitaldb::tsqldates

// ---------------------------------------------------------------------------------------------

namespace hospitaldb::tsqldates {

namespace {

// The user_version of a database whose date columns hold only the stored form.
constexpr int kStoredDatesVersion = 1;

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

int userVersion(Hospital &h, const QString &database)
{
    const ResultSet rs = h.query(QStringLiteral("PRAGMA ") + database + QStringLiteral(".user_version"));
    return rs.rows.isEmpty() ? 0 : rs.rows[0][0].toInt();
}

void normalizeDatabase(Hospital &h, const QString &database)
{
    const ResultSet tables =
        h.query(QStringLiteral("SELECT name FROM ") + database + QStringLiteral(".sqlite_master WHERE type = 'table' "
                                                                                "AND name NOT LIKE 'sqlite_%'"));
    for (const QVariantList &t : tables.rows) {
        const QString table = t[0].toString();
        const ResultSet columns =
            h.query(QStringLiteral("SELECT name FROM pragma_table_info(?, ?)"), {table, database});
        for (const QVariantList &c : columns.rows) {
            const QString column = c[0].toString();
            if (!isDateColumn(column))
                continue;
            const QString target = database + u'.' + quoted(table);
            const ResultSet values = h.query(QStringLiteral("SELECT rowid, ") + quoted(column) + QStringLiteral(" FROM ")
                                             + target + QStringLiteral(" WHERE typeof(") + quoted(column)
                                             + QStringLiteral(") = 'text' AND ") + quoted(column) + QStringLiteral(" <> ''"));
            for (const QVariantList &v : values.rows) {
                const QString text = v[1].toString();
                const std::optional<DateTime> d = parseSqlServer(text);
                if (!d || formatIso(*d) == text)
                    continue;
                h.exec(QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + quoted(column)
                           + QStringLiteral(" = ? WHERE rowid = ?"),
                       {formatIso(*d), v[0]});
            }
        }
    }
    h.exec(QStringLiteral("PRAGMA ") + database + QStringLiteral(".user_version = ") + QString::number(kStoredDatesVersion));
}

} // namespace

void normalizeStoredDates(Hospital &h)
{
    auto pending = [&h] {
        QStringList databases;
        for (const QString &database : Hospital::databaseNames())
            if (userVersion(h, database) < kStoredDatesVersion)
                databases << database;
        return databases;
    };
    if (pending().isEmpty())
        return;
    // Another process may be opening the same hospital: the first to hold the write lock does
    // it, the other finds it done.
    h.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const QString &database : pending())
            normalizeDatabase(h, database);
        h.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            h.exec(QStringLiteral("ROLLBACK"));
        } catch (const SqlError &) {
            // the failure that got us here is the one to report
        }
        throw;
    }
}

} // namespace hospitaldb::tsqldates
