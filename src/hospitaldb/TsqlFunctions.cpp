// The SQLite functions that translated T-SQL calls: T-SQL's '+', GETDATE, DATEADD, CONVERT and
// CAST, REPLACE, SUBSTRING, COL_LENGTH and AVG with SQL Server's behaviour on the hospital's stored forms (dates
// are ISO text 'YYYY-MM-DD HH:MM:SS.mmm'). Failures carry SQL Server's own messages.

#include "Hospital.h"
#include "TsqlDates.h"

#include <QByteArray>
#include <QDateTime>
#include <QtNumeric>
#include <QString>

#include <memory>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace hospitaldb {

namespace {

using tsqldates::DateTime;

QString textOf(sqlite3_value *v)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(t, sqlite3_value_bytes(v));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context *ctx, const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

bool isNumeric(sqlite3_value *v)
{
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

bool anyNull(int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    }
    return false;
}

// tsql_add(a, b): a + b as T-SQL computes it. Text on either side concatenates, two numbers
// add, NULL on either side gives NULL.
void tsqlAdd(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_value *a = argv[0];
    sqlite3_value *b = argv[1];
    if (isNumeric(a) && isNumeric(b)) {
        if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
            qint64 sum = 0;
            if (qAddOverflow<qint64>(sqlite3_value_int64(a), sqlite3_value_int64(b), &sum)) {
                resultError(ctx, QStringLiteral("Arithmetic overflow error converting expression "
                                                "to data type bigint."));
                return;
            }
            sqlite3_result_int64(ctx, sum);
        } else {
            sqlite3_result_double(ctx, sqlite3_value_double(a) + sqlite3_value_double(b));
        }
        return;
    }
    const auto *ta = reinterpret_cast<const char *>(sqlite3_value_text(a));
    const int na = sqlite3_value_bytes(a);
    const auto *tb = reinterpret_cast<const char *>(sqlite3_value_text(b));
    const int nb = sqlite3_value_bytes(b);
    QByteArray joined;
    joined.reserve(na + nb);
    joined.append(ta, na);
    joined.append(tb, nb);
    sqlite3_result_text(ctx, joined.constData(), int(joined.size()), SQLITE_TRANSIENT);
}

// tsql_getdate(): the local time as stored, 'YYYY-MM-DD HH:MM:SS.mmm'.
void tsqlGetdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QDateTime now = QDateTime::currentDateTime();
    resultText(ctx, tsqldates::formatIso(DateTime{now.date(), now.time()}));
}

QString conversionFailed()
{
    return tsqldates::conversionFailedMessage();
}

// A value where SQL Server reads a datetime: a text as the server reads it, a number as days
// after 1900-01-01 (the fraction a part of the day).
std::optional<DateTime> dateOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_TEXT:
        return tsqldates::parseSqlServer(textOf(v));
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double days = sqlite3_value_double(v);
        if (!std::isfinite(days) || days < -53690 || days > 2958463)
            return std::nullopt;
        const qint64 ms = qint64(std::llround(days * 86400000.0));
        const QDateTime t = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ms);
        return DateTime{t.date(), t.time()};
    }
    default:
        return std::nullopt;
    }
}

// tsql_datetime(value): the value where SQL Server reads a datetime (a date column's
// comparison, INSERT or UPDATE), in the stored form; NULL stays NULL.
void tsqlDatetime(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::optional<DateTime> d = dateOf(argv[0]);
    if (!d) {
        resultError(ctx, conversionFailed());
        return;
    }
    resultText(ctx, tsqldates::formatIso(*d));
}

// tsql_dateadd(part, n, date) with part one of year, month, day, hour, minute, second. Months
// and years that land past the end of a month stay on its last day, as in SQL Server.
void tsqlDateadd(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString part = textOf(argv[0]);
    qint64 n = 0;
    switch (sqlite3_value_type(argv[1])) {
    case SQLITE_INTEGER:
        n = sqlite3_value_int64(argv[1]);
        break;
    case SQLITE_FLOAT:
        n = qint64(std::trunc(sqlite3_value_double(argv[1])));
        break;
    default: {
        bool ok = false;
        n = textOf(argv[1]).trimmed().toLongLong(&ok);
        if (!ok) {
            resultError(ctx, QStringLiteral("Conversion failed when converting the varchar value '")
                                 + textOf(argv[1]) + QStringLiteral("' to data type int."));
            return;
        }
    }
    }
    const std::optional<DateTime> d = dateOf(argv[2]);
    if (!d) {
        resultError(ctx, conversionFailed());
        return;
    }
    QDateTime t(d->date, d->time, Qt::UTC);
    if (part == u"year")
        t = t.addYears(int(n));
    else if (part == u"month")
        t = t.addMonths(int(n));
    else if (part == u"day")
        t = t.addDays(n);
    else if (part == u"hour")
        t = t.addSecs(n * 3600);
    else if (part == u"minute")
        t = t.addSecs(n * 60);
    else if (part == u"second")
        t = t.addSecs(n);
    else {
        resultError(ctx, QStringLiteral("DATEADD does not know the date part ") + part);
        return;
    }
    if (!t.isValid() || t.date().year() < 1753 || t.date().year() > 9999) {
        resultError(ctx, QStringLiteral("Adding a value to a 'datetime' column caused an overflow."));
        return;
    }
    resultText(ctx, tsqldates::formatIso(DateTime{t.date(), t.time()}));
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// A date in one of SQL Server's CONVERT styles.
std::optional<QString> formatStyle(const DateTime &d, int style)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString yyyy = QString::number(d.date.year()).rightJustified(4, u'0');
    const QString mm = twoDigits(d.date.month());
    const QString dd = twoDigits(d.date.day());
    const QString hms = twoDigits(d.time.hour()) + u':' + twoDigits(d.time.minute()) + u':'
                        + twoDigits(d.time.second());
    switch (style) {
    case 0:
    case 100: { // mon dd yyyy hh:miAM, day and hour padded with a blank: "Jan  5 2024  2:05PM"
        const int h12 = d.time.hour() % 12 == 0 ? 12 : d.time.hour() % 12;
        return QString::fromLatin1(months[d.date.month() - 1]) + u' '
               + QString::number(d.date.day()).rightJustified(2, u' ') + u' ' + yyyy + u' '
               + QString::number(h12).rightJustified(2, u' ') + u':' + twoDigits(d.time.minute())
               + (d.time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    case 8:
    case 108:
        return hms;
    case 12:
        return yyyy.right(2) + mm + dd;
    case 101:
        return mm + u'/' + dd + u'/' + yyyy;
    case 104:
        return dd + u'.' + mm + u'.' + yyyy;
    case 127: { // milliseconds are left out when they are zero
        QString out = yyyy + u'-' + mm + u'-' + dd + u'T' + hms;
        if (d.time.msec() != 0)
            out += u'.' + QString::number(d.time.msec()).rightJustified(3, u'0');
        return out;
    }
    default:
        return std::nullopt;
    }
}

// tsql_convert(kind, length, value, style, fromDate): CONVERT and CAST. kind is varchar, char,
// int, datetime or date; length (characters) and style may be NULL. fromDate tells that the
// value is a date (the translator knows it): converted to text it takes the style, style 0
// when none is given; any other text is converted as the text it is. A date is a datetime at
// midnight, in the stored form.
void tsqlConvert(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *value = argv[2];
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString kind = textOf(argv[0]);
    const bool hasLength = sqlite3_value_type(argv[1]) != SQLITE_NULL;
    const int length = hasLength ? sqlite3_value_int(argv[1]) : 0;
    const bool hasStyle = sqlite3_value_type(argv[3]) != SQLITE_NULL;
    const int style = hasStyle ? sqlite3_value_int(argv[3]) : 0;

    const bool fromDate = sqlite3_value_int(argv[4]) != 0;

    if (kind == u"varchar" || kind == u"char") {
        QString out;
        if (sqlite3_value_type(value) == SQLITE_TEXT) {
            out = textOf(value);
            if (const auto iso = fromDate ? tsqldates::parseSqlServer(out) : std::optional<DateTime>()) {
                const auto styled = formatStyle(*iso, style);
                if (!styled) {
                    resultError(ctx, QString::number(style)
                                         + QStringLiteral(" is not a valid style number when "
                                                          "converting from datetime to a character "
                                                          "string."));
                    return;
                }
                out = *styled;
            }
        } else {
            out = textOf(value);
        }
        if (hasLength) {
            out.truncate(length);
            if (kind == u"char")
                out = out.leftJustified(length, u' ');
        }
        resultText(ctx, out);
        return;
    }

    if (kind == u"int") {
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            sqlite3_result_int64(ctx, sqlite3_value_int64(value));
            return;
        case SQLITE_FLOAT: {
            const double v = std::trunc(sqlite3_value_double(value));
            if (v < double(std::numeric_limits<qint64>::min())
                || v > double(std::numeric_limits<qint64>::max())) {
                resultError(ctx, QStringLiteral("Arithmetic overflow error converting expression "
                                                "to data type int."));
                return;
            }
            sqlite3_result_int64(ctx, qint64(v));
            return;
        }
        default: {
            const QString text = textOf(value);
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty()) { // SQL Server converts an empty text to 0
                sqlite3_result_int64(ctx, 0);
                return;
            }
            bool ok = false;
            const qint64 v = trimmed.toLongLong(&ok);
            if (!ok) {
                resultError(ctx, QStringLiteral("Conversion failed when converting the varchar "
                                                "value '")
                                     + text + QStringLiteral("' to data type int."));
                return;
            }
            sqlite3_result_int64(ctx, v);
            return;
        }
        }
    }

    if (kind == u"datetime" || kind == u"date") {
        const std::optional<DateTime> d = dateOf(value);
        if (!d) {
            resultError(ctx, conversionFailed());
            return;
        }
        resultText(ctx, tsqldates::formatIso(kind == u"date" ? DateTime{d->date, QTime(0, 0)} : *d));
        return;
    }

    resultError(ctx, QStringLiteral("CONVERT to an unknown type ") + kind);
}

// tsql_replace(text, pattern, replacement): REPLACE under the hospital's case-insensitive
// collation.
void tsqlReplace(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString text = textOf(argv[0]);
    const QString pattern = textOf(argv[1]);
    if (!pattern.isEmpty())
        text.replace(pattern, textOf(argv[2]), Qt::CaseInsensitive);
    resultText(ctx, text);
}

// tsql_like(text, pattern): LIKE as SQL Server reads a pattern under the hospital's
// case-insensitive collation: "%" any run of characters, "_" one character, "[abc]", "[a-c]"
// one of a set, "[^abc]" one character not in it ("[%]" is a "%" as it is). A "[" that no "]"
// closes is itself.
struct LikeStep {
    enum Kind { Any, One, Set, Letter } kind = Letter;
    QChar letter;
    QList<std::pair<QChar, QChar>> ranges; // Set: inclusive, case-folded
    bool negated = false;
};

QList<LikeStep> likeSteps(const QString &pattern)
{
    QList<LikeStep> steps;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        LikeStep step;
        const QChar c = pattern[i];
        const qsizetype close = c == u'[' ? pattern.indexOf(u']', i + 2) : -1;
        if (c == u'%') {
            step.kind = LikeStep::Any;
        } else if (c == u'_') {
            step.kind = LikeStep::One;
        } else if (close > 0) {
            step.kind = LikeStep::Set;
            qsizetype j = i + 1;
            if (pattern[j] == u'^' && j + 1 < close) {
                step.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                const QChar from = pattern[j].toCaseFolded();
                if (j + 2 < close && pattern[j + 1] == u'-') {
                    step.ranges.append({from, pattern[j + 2].toCaseFolded()});
                    j += 2;
                } else {
                    step.ranges.append({from, from});
                }
            }
            i = close;
        } else {
            step.letter = c.toCaseFolded();
        }
        steps.append(step);
    }
    return steps;
}

bool likeStepMatches(const LikeStep &step, QChar c)
{
    const QChar folded = c.toCaseFolded();
    if (step.kind == LikeStep::One)
        return true;
    if (step.kind == LikeStep::Letter)
        return folded == step.letter;
    bool in = false;
    for (const auto &[from, to] : step.ranges)
        in = in || (folded >= from && folded <= to);
    return in != step.negated;
}

bool likeMatches(const QString &text, const QList<LikeStep> &steps)
{
    // Greedy, going back to the last "%" on a mismatch: linear in practice, never exponential.
    qsizetype t = 0, s = 0, starStep = -1, starText = 0;
    while (t < text.size()) {
        if (s < steps.size() && steps[s].kind == LikeStep::Any) {
            starStep = s++;
            starText = t;
        } else if (s < steps.size() && likeStepMatches(steps[s], text[t])) {
            ++s;
            ++t;
        } else if (starStep >= 0) {
            s = starStep + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (s < steps.size() && steps[s].kind == LikeStep::Any)
        ++s;
    return s == steps.size();
}

void tsqlLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int(ctx, likeMatches(textOf(argv[0]), likeSteps(textOf(argv[1]))) ? 1 : 0);
}

// tsql_substring(text, start, length): SUBSTRING counts positions from 1; positions before the
// first character count towards the length but take nothing.
void tsqlSubstring(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const qint64 start = sqlite3_value_int64(argv[1]);
    const qint64 length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
        resultError(ctx, QStringLiteral("Invalid length parameter passed to the substring "
                                        "function."));
        return;
    }
    const QString text = textOf(argv[0]);
    const qint64 first = std::max<qint64>(start, 1);
    const qint64 end = std::min<qint64>(start + length, qint64(text.size()) + 1); // exclusive
    if (end <= first) {
        resultText(ctx, QString());
        return;
    }
    resultText(ctx, text.mid(first - 1, end - first));
}

// tsql_col_length('Database.dbo.table', 'column'): whether a column exists, as COL_LENGTH tells
// it: NULL when the database, the table or the column is not there; otherwise 4 for an integer
// column, 8 for a real one and -1 for text (the length of a varchar(max)). A name of one part
// is looked up in every attached database.
void tsqlColLength(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QStringList parts = textOf(argv[0]).split(u'.');
    const QString table = parts.last().trimmed().remove(u'[').remove(u']');
    const QString database = parts.size() >= 3 ? parts.first().trimmed().remove(u'[').remove(u']') : QString();
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    // Runs one query with text parameters; false (and the error set) when it fails.
    auto run = [&](const char *sql, const QStringList &params, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            resultError(ctx, QString::fromUtf8(sqlite3_errmsg(db)));
            return false;
        }
        for (int i = 0; i < params.size(); ++i) {
            const QByteArray utf8 = params[i].toUtf8();
            sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            resultError(ctx, QString::fromUtf8(sqlite3_errmsg(db)));
            return false;
        }
        return true;
    };
    auto columnText = [](sqlite3_stmt *st, int i) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    };
    QStringList databases;
    if (!run("SELECT name FROM pragma_database_list", {}, [&](sqlite3_stmt *st) {
            const QString name = columnText(st, 0);
            if (database.isEmpty() || name.compare(database, Qt::CaseInsensitive) == 0)
                databases << name;
        }))
        return;
    const QString column = textOf(argv[1]).trimmed();
    for (const QString &d : databases) {
        QString type;
        bool found = false;
        if (!run("SELECT type FROM pragma_table_info(?1, ?2) WHERE name = ?3 COLLATE NOCASE", {table, d, column},
                 [&](sqlite3_stmt *st) {
                     found = true;
                     type = columnText(st, 0).toUpper();
                 }))
            return;
        if (found) {
            sqlite3_result_int(ctx, type.contains(QLatin1String("INT")) ? 4 : type == u"REAL" ? 8 : -1);
            return;
        }
    }
    sqlite3_result_null(ctx);
}

// tsql_avg(x): AVG as SQL Server computes it. The average of integers is an integer (the sum
// divided by the count, truncated toward zero); with any decimal value it is a decimal. NULLs do
// not count; no value gives NULL; a text is an error, as for a varchar column.
struct AvgState {
    __int128 integerSum = 0;
    long double sum = 0;
    qint64 count = 0;
    bool decimal = false;
    bool failed = false;
};

// SQLite's aggregate context is only 8-byte aligned, which the state's wide numbers are not
// content with: the context holds a pointer to the state, deleted by the final call (which
// SQLite makes once for every aggregate that took a step, whatever happened).
AvgState **avgSlot(sqlite3_context *ctx, bool create)
{
    return static_cast<AvgState **>(sqlite3_aggregate_context(ctx, create ? int(sizeof(AvgState *)) : 0));
}

void tsqlAvgStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    AvgState **slot = avgSlot(ctx, true);
    if (!slot) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (!*slot)
        *slot = new AvgState;
    AvgState *state = *slot;
    if (state->failed)
        return;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_value_int64(argv[0]);
        state->integerSum += v;
        state->sum += v;
        break;
    }
    case SQLITE_FLOAT:
        state->decimal = true;
        state->sum += sqlite3_value_double(argv[0]);
        break;
    default:
        state->failed = true;
        resultError(ctx, QStringLiteral("Operand data type varchar is invalid for avg operator."));
        return;
    }
    ++state->count;
}

void tsqlAvgFinal(sqlite3_context *ctx)
{
    AvgState **slot = avgSlot(ctx, false);
    std::unique_ptr<AvgState> owned(slot ? *slot : nullptr);
    const AvgState *state = owned.get();
    if (state && state->failed) {
        resultError(ctx, QStringLiteral("Operand data type varchar is invalid for avg operator."));
        return;
    }
    if (!state || state->count == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    if (state->decimal)
        sqlite3_result_double(ctx, double(state->sum / state->count));
    else
        sqlite3_result_int64(ctx, qint64(state->integerSum / state->count));
}

void add(sqlite3 *db, const char *name, int args, bool deterministic,
         void (*fn)(sqlite3_context *, int, sqlite3_value **))
{
    int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS;
    if (deterministic)
        flags |= SQLITE_DETERMINISTIC;
    const int rc = sqlite3_create_function_v2(db, name, args, flags, nullptr, fn, nullptr, nullptr,
                                              nullptr);
    if (rc != SQLITE_OK)
        throw SqlError(QStringLiteral("cannot register the SQLite function ")
                       + QString::fromLatin1(name) + QStringLiteral(": ")
                       + QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace

void registerTsqlFunctions(sqlite3 *db)
{
    if (!db)
        throw SqlError(QStringLiteral("no SQLite connection to register the T-SQL functions on"));
    // Bracketed names become double-quoted ones; a double-quoted name that matches no column
    // must be an error, not a string literal.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int *>(nullptr));

    add(db, "tsql_add", 2, true, tsqlAdd);
    add(db, "tsql_getdate", 0, false, tsqlGetdate);
    add(db, "tsql_dateadd", 3, true, tsqlDateadd);
    add(db, "tsql_convert", 5, true, tsqlConvert);
    add(db, "tsql_datetime", 1, true, tsqlDatetime);
    add(db, "tsql_replace", 3, true, tsqlReplace);
    add(db, "tsql_substring", 3, true, tsqlSubstring);
    add(db, "tsql_like", 2, true, tsqlLike);
    add(db, "tsql_col_length", 2, false, tsqlColLength);
    const int rc = sqlite3_create_function_v2(db, "tsql_avg", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC,
                                              nullptr, nullptr, tsqlAvgStep, tsqlAvgFinal, nullptr);
    if (rc != SQLITE_OK)
        throw SqlError(QStringLiteral("cannot register the SQLite function tsql_avg: ")
                       + QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace hospitaldb
