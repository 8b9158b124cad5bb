#include "Dates.h"

#include <QRegularExpression>

namespace {

const QString kSqlFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
const QString kSqlFormatMs = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString wallClockText(const QDate &date, const QTime &time, bool milliseconds)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u'T'
           + time.toString(milliseconds ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

} // namespace

QDateTime readHL7TimeStamp(const QString &text)
{
    const QStringView t(text);
    QDate date;
    if (t.size() >= 8 && allDigits(t.first(8)))
        date = QDate(t.mid(0, 4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
    // A date alone is midnight; a time needs its hour and minutes, seconds may be missing.
    QTime time(0, 0, 0);
    if (t.size() > 8) {
        const QStringView hour = t.mid(8, 2), minute = t.mid(10, 2), second = t.mid(12, 2);
        if (hour.size() == 2 && minute.size() == 2 && allDigits(hour) && allDigits(minute)
            && (second.isEmpty() || allDigits(second)))
            time = QTime(hour.toInt(), minute.toInt(), second.isEmpty() ? 0 : second.toInt());
        else
            time = QTime();
    }
    if (!date.isValid() || !time.isValid())
        throw DateError(QStringLiteral("Type mismatch: '") + text + QStringLiteral("' is no date and time"));
    const QDateTime local(date, time);
    if (!local.isValid())
        throw DateError(QStringLiteral("'") + text
                        + QStringLiteral("' names a time that the local clock skips (a daylight-saving change)"));
    return local;
}

QString hl7SqlDateToMinute(const QString &timeStamp)
{
    QDateTime when = readHL7TimeStamp(timeStamp);
    return wallClockText(when.date(), QTime(when.time().hour(), when.time().minute()), false);
}

QString hl7SqlDateToSecond(const QString &timeStamp)
{
    return sqlDateTimeText(readHL7TimeStamp(timeStamp));
}

QString sqlDateTimeText(const QDateTime &when, bool milliseconds)
{
    if (!when.isValid()) {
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
    const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

QString OperatorDate::sqlText() const
{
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
        date = QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    } else {
        m = yearMonthDay.match(t);
        if (!m.hasMatch())
            return std::nullopt;
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    QTime time(0, 0);
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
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
