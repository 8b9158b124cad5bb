/*
 * Reads dates from HL7 time stamps, operator input and database text, and writes dates into SQL as
 * ISO wall-clock text. readHL7TimeStamp feeds both hl7SqlDate functions. sqlDateTimeText formats a
 * date-time and throws on invalid ones; sqlDateTime quotes its result or gives NULL.
 * readDatabaseDateTime and readOperatorDate signal bad input by an invalid or empty result rather
 * than an exception. The operatorDate helpers build the refusal message.
 */
#include "Dates.h"

#include <QRegularExpression>

namespace {

const QString kSqlFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
const QString kSqlFormatMs = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

bool allDigits(QStringView text)
{
    // Empty counts as not digits, so the empty fraction of "20261201123045." fails the check that
    // follows.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString wallClockText(const QDate &date, const QTime &time, bool milliseconds)
{
    // Date and time are formatted separately, so no time zone or daylight-saving gap can make the
    // text invalid.
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u'T'
           + time.toString(milliseconds ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

} // namespace

QDateTime readHL7TimeStamp(const QString &text)
{
    // YYYY[MM[DD[HH[MM[SS[.S...]]]]]][+/-ZZZZ]: the parts left out take their first value (a
    // month alone is its first day at midnight); the fraction of a second is checked, not kept.
    const auto refused = [&] {
        return DateError(QStringLiteral("Type mismatch: '") + text + QStringLiteral("' is no date and time"));
    };
    // Only the time stamp's first component: a degree of precision after it is not read.
    QStringView t(text);
    // Cuts at the first '^': "20261201123000^S" reads as "20261201123000".
    t = t.first(t.indexOf(u'^') < 0 ? t.size() : t.indexOf(u'^')).trimmed();
    qsizetype zoneAt = t.indexOf(u'+');
    if (zoneAt < 0)
        zoneAt = t.indexOf(u'-');
    const QStringView zone = zoneAt < 0 ? QStringView() : t.mid(zoneAt);
    QStringView body = zoneAt < 0 ? t : t.first(zoneAt);
    const qsizetype dot = body.indexOf(u'.');
    if (dot >= 0) {
        // The point must follow all fourteen digits: "20261201123045.5" passes and drops ".5",
        // while "2026120112.5" is refused.
        if (dot != 14 || !allDigits(body.mid(dot + 1)))
            throw refused(); // a fraction only after the seconds, and digits only
        body = body.first(dot);
    }
    if (body.size() > 14 && dot < 0 && allDigits(body))
        body = body.first(14); // digits after the seconds without their point: not read, as always
    // Only even lengths from 4 to 14 remain: "2026" and "202612" pass, "20261" is refused.
    if (body.size() < 4 || body.size() > 14 || body.size() % 2 != 0 || !allDigits(body))
        throw refused();
    // Two digits at the offset, or the default when the text ends before it: for "202612", part(6,
    // 1) is day 1 and part(8, 0) hour 0.
    const auto part = [&](qsizetype at, int absent) { return body.size() > at ? body.mid(at, 2).toInt() : absent; };
    const QDate date(body.first(4).toInt(), part(4, 1), part(6, 1));
    const QTime time(part(8, 0), part(10, 0), part(12, 0));
    // Digits out of range, such as month 13 or hour 24, are refused here.
    if (!date.isValid() || !time.isValid())
        throw refused();
    if (!zone.isEmpty()) {
        // An offset from UTC names one moment: read as the local clock shows it, so that every
        // time the hospital stores is on one clock.
        if (zone.size() != 5 || !allDigits(zone.mid(1)))
            throw refused();
        const int hours = zone.mid(1, 2).toInt(), minutes = zone.mid(3, 2).toInt();
        if (hours > 14 || minutes > 59)
            throw refused();
        // Signed seconds east of UTC: "-0530" gives -(5*60+30)*60 = -19800.
        const int seconds = (hours * 60 + minutes) * 60 * (zone.front() == u'-' ? -1 : 1);
        return QDateTime(date, time, Qt::OffsetFromUTC, seconds).toLocalTime();
    }
    const QDateTime local(date, time);
    // Without an offset the text is local time; one the clock skips yields an invalid QDateTime,
    // refused with its own message.
    if (!local.isValid())
        throw DateError(QStringLiteral("'") + text
                        + QStringLiteral("' names a time that the local clock skips (a daylight-saving change)"));
    return local;
}

QString hl7SqlDateToMinute(const QString &timeStamp)
{
    QDateTime when = readHL7TimeStamp(timeStamp);
    // Rebuilding the time from hour and minute drops the seconds: 12:30:45 writes as "…T12:30:00".
    return wallClockText(when.date(), QTime(when.time().hour(), when.time().minute()), false);
}

QString hl7SqlDateToSecond(const QString &timeStamp)
{
    return sqlDateTimeText(readHL7TimeStamp(timeStamp));
}

QString sqlDateTimeText(const QDateTime &when, bool milliseconds)
{
    if (!when.isValid()) {
        // Valid date and time that still form an invalid date-time are reported as a
        // daylight-saving gap; anything else gets the general message.
        if (when.date().isValid() && when.time().isValid())
            throw DateError(when.date().toString(QStringLiteral("yyyy-MM-dd")) + u' '
                            + when.time().toString(QStringLiteral("HH:mm:ss"))
                            + QStringLiteral(" is a time that the local clock skips (a daylight-saving change)"));
        throw DateError(QStringLiteral("An invalid date cannot go into a statement."));
    }
    return when.toString(milliseconds ? kSqlFormatMs : kSqlFormat);
}

QString sqlDateTime(const QDateTime &when, bool milliseconds)
{
    // Null is tested first because QDateTime() is also invalid and must give NULL, not an error.
    if (when.isNull())
        return QStringLiteral("NULL");
    return u'\'' + sqlDateTimeText(when, milliseconds) + u'\'';
}

QString sqlDayStartText(const QDate &day)
{
    if (!day.isValid())
        throw DateError(QStringLiteral("An invalid date cannot go into a statement."));
    return wallClockText(day, QTime(0, 0), false);
}

QDateTime readDatabaseDateTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,9}))?)?)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is padded, then cut to three digits: ".5" gives 500 ms, ".1234567" gives 123
    // ms.
    const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
    // A date without a time reads as midnight, since the empty captures of hour, minute and second
    // read as 0.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // Marked UTC so that no local gap can make it invalid, and it writes back unchanged.
    return QDateTime(date, time, Qt::UTC);
}

QString OperatorDate::sqlText() const
{
    // A missing time writes as midnight.
    return wallClockText(date, time.isValid() ? time : QTime(0, 0), false);
}

std::optional<OperatorDate> readOperatorDate(const QString &text)
{
    // month/day/year, or year-month-day; then an optional time.
    static const QRegularExpression monthDayYear(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    static const QRegularExpression yearMonthDay(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:(?:\\s+|T)(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = text.trimmed();
    QRegularExpressionMatch m = monthDayYear.match(t);
    QDate date;
    if (m.hasMatch()) {
        // In month/day/year the year is the third capture: "12/1/2026" is December 1.
        date = QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    } else {
        m = yearMonthDay.match(t);
        if (!m.hasMatch())
            return std::nullopt;
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    QTime time(0, 0);
    // Both patterns put the time in captures 4 to 6, so one line reads either.
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    // Ranges are checked last: "2/30/2026" and "2026-1-1 25:00" match a pattern but give invalid
    // values, so nullopt.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return OperatorDate{date, time};
}

QString operatorDateForms()
{
    return QStringLiteral("month/day/year (12/1/2026) or year-month-day (2026-12-01)");
}

QString operatorDateRefusal(const QString &caption, const QString &text)
{
    return caption + QStringLiteral(" \"") + text + QStringLiteral("\" is not a date. Type it as ") + operatorDateForms()
           + QStringLiteral(". Nothing was searched.");
}
