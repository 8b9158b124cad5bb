// The dates module: HL7 time stamps read, operator dates read whatever the locale, and every
// date into SQL in the one form, never '' for a date that is none. CTest runs this file under
// C.UTF-8 and under a German locale (whose short date is d.M.yy): the operator's forms and
// their refusal do not depend on it.

#include "Dates.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLocale>
#include <QtTest>

#include <ctime>

namespace {

// Runs f with the workstation's clock in zone (restored after).
template <typename F>
void inTimeZone(const char *zone, F &&f)
{
    // Whether TZ was set is kept apart from its value, since qgetenv gives an empty array both for
    // a TZ that is unset and for one set to nothing, and restoring must tell the two apart.
    const QByteArray was = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // tzset makes the C library read TZ again; without it the local clock of the conversions
    // inside f could stay in the old zone.
    tzset();
    // A failed QVERIFY or QCOMPARE inside f only returns from the lambda, so the restore below
    // still runs and the failure is still recorded for the test.
    f();
    if (had)
        qputenv("TZ", was);
    else
        qunsetenv("TZ");
    // Read TZ again after restoring, so later tests see the workstation's own zone.
    tzset();
}

} // namespace

// QtTest runs each private slot in turn, and each slot ending in _data feeds its rows to the slot
// of the same name without it.
class TestDates : public QObject {
    Q_OBJECT
private slots:
    void runsUnderTheLocaleCTestGave()
    {
        // CTest names the locale it chose in this variable; under a plain shell it is empty and
        // the check is skipped.
        const QByteArray expected = qgetenv("RELAYON_EXPECTED_LOCALE");
        if (expected.isEmpty())
            QSKIP("run outside CTest: the locale is whatever the shell has");
        QCOMPARE(QLocale::system().name(), QString::fromLatin1(expected));
    }

    void hl7TimeStamps_data()
    {
        QTest::addColumn<QString>("stamp");
        // An empty minute column means both readings must throw DateError.
        QTest::addColumn<QString>("minute"); // empty: refused
        QTest::addColumn<QString>("second");
        // The minute form drops the seconds (14:05:09 becomes 14:05:00), while the second form
        // keeps them.
        QTest::newRow("full") << "20240105140509" << "2024-01-05T14:05:00" << "2024-01-05T14:05:09";
        QTest::newRow("no seconds") << "202401051405" << "2024-01-05T14:05:00" << "2024-01-05T14:05:00";
        QTest::newRow("hour alone") << "2026030114" << "2026-03-01T14:00:00" << "2026-03-01T14:00:00";
        QTest::newRow("date alone is midnight") << "20240105" << "2024-01-05T00:00:00" << "2024-01-05T00:00:00";
        // Missing fields take their first value: "202603" is the first day of March at midnight.
        QTest::newRow("month alone") << "202603" << "2026-03-01T00:00:00" << "2026-03-01T00:00:00";
        QTest::newRow("year alone") << "2026" << "2026-01-01T00:00:00" << "2026-01-01T00:00:00";
        QTest::newRow("fraction not kept") << "20241231235959.1234" << "2024-12-31T23:59:00" << "2024-12-31T23:59:59";
        QTest::newRow("degree of precision not read") << "20240105140509^S" << "2024-01-05T14:05:00"
                                                      << "2024-01-05T14:05:09";
        // The clock of these rows is Berlin's: +0100 in winter, +0200 in summer.
        QTest::newRow("the local offset") << "202603011430+0100" << "2026-03-01T14:30:00" << "2026-03-01T14:30:00";
        QTest::newRow("a date with an offset") << "20260301+0100" << "2026-03-01T00:00:00" << "2026-03-01T00:00:00";
        // 14:30 at +0000 is 15:30 on Berlin's winter clock (+0100).
        QTest::newRow("UTC on the local clock") << "202603011430+0000" << "2026-03-01T15:30:00" << "2026-03-01T15:30:00";
        // 23:59:59 at +0800 is 15:59:59 UTC, which is 16:59:59 in Berlin (+0100), so the offset
        // moves the time back within the same day.
        QTest::newRow("an offset across the day") << "20241231235959.1234+0800" << "2024-12-31T16:59:00"
                                                  << "2024-12-31T16:59:59";
        // 12:00 at -0400 is 16:00 UTC, which is 18:00 in Berlin's summer (+0200).
        QTest::newRow("a western offset in summer") << "202607011200-0400" << "2026-07-01T18:00:00"
                                                    << "2026-07-01T18:00:00";
        // Nine digits cannot be split into the two-digit fields that follow the year.
        QTest::newRow("odd number of digits") << "202401051" << "" << "";
        QTest::newRow("fraction before the seconds") << "202401051405.5" << "" << "";
        QTest::newRow("fraction without digits") << "20240105140509." << "" << "";
        QTest::newRow("offset too short") << "20240105+01" << "" << "";
        QTest::newRow("offset past 14 hours") << "20240105+2500" << "" << "";
        QTest::newRow("two offsets") << "20240105+0100+0100" << "" << "";
        // Digits after the seconds are not read, unlike a dot with no digits after it, which is
        // refused.
        QTest::newRow("digits after the seconds not read") << "20240105140509001" << "2024-01-05T14:05:00"
                                                           << "2024-01-05T14:05:09";
        QTest::newRow("no such day") << "20240230" << "" << "";
        QTest::newRow("no such month") << "202413" << "" << "";
        QTest::newRow("no such hour") << "202401052505" << "" << "";
        QTest::newRow("letters") << "2024O105" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void hl7TimeStamps()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, minute);
        QFETCH(QString, second);
        // Every row is read with Berlin as the local clock, so any offset in a stamp is turned
        // into Berlin time.
        inTimeZone("Europe/Berlin", [&] {
            if (minute.isEmpty()) {
                QVERIFY_THROWS_EXCEPTION(DateError, hl7SqlDateToMinute(stamp));
                QVERIFY_THROWS_EXCEPTION(DateError, hl7SqlDateToSecond(stamp));
                return;
            }
            QCOMPARE(hl7SqlDateToMinute(stamp), minute);
            QCOMPARE(hl7SqlDateToSecond(stamp), second);
        });
    }

    // The hour a daylight-saving change skips is no time of the local clock: refused, never
    // written as '' (which the server reads as 1900-01-01). The hour it repeats, and a day whose
    // midnight is skipped, still have their texts.
    void daylightSavingGap()
    {
        // In New York the clock jumps from 02:00 to 03:00 on 2024-03-10, so 02:30 on that day does
        // not exist; 01:30 on 2024-11-03 happens twice and is still written.
        inTimeZone("America/New_York", [] {
            QVERIFY_THROWS_EXCEPTION(DateError, readHL7TimeStamp(QStringLiteral("20240310023000")));
            QVERIFY_THROWS_EXCEPTION(DateError, hl7SqlDateToMinute(QStringLiteral("20240310023000")));
            const QDateTime gap(QDate(2024, 3, 10), QTime(2, 30));
            QVERIFY_THROWS_EXCEPTION(DateError, sqlDateTimeText(gap));
            QVERIFY_THROWS_EXCEPTION(DateError, sqlDateTime(gap));
            // A date that is none becomes the literal NULL, never ''.
            QCOMPARE(sqlDateTime(QDateTime()), QStringLiteral("NULL"));
            QCOMPARE(hl7SqlDateToSecond(QStringLiteral("20241103013000")), QStringLiteral("2024-11-03T01:30:00"));
            QCOMPARE(hl7SqlDateToSecond(QStringLiteral("20240310030000")), QStringLiteral("2024-03-10T03:00:00"));
        });
        // On this day the Santiago clock skips its midnight, yet the start of the day is still
        // written as midnight, both when computed and when typed.
        inTimeZone("America/Santiago", [] {
            QCOMPARE(sqlDayStartText(QDate(2024, 9, 8)), QStringLiteral("2024-09-08T00:00:00"));
            // Month first: "9/8/2024" is 8 September.
            QCOMPARE(readOperatorDate(QStringLiteral("9/8/2024"))->sqlText(), QStringLiteral("2024-09-08T00:00:00"));
        });
    }

    void databaseDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql"); // empty: no date
        // With true the text carries milliseconds, so a value stored without any is written with
        // .000.
        QTest::newRow("stored form") << "2024-03-10 02:30:00.123" << "2024-03-10T02:30:00.123";
        QTest::newRow("ISO with T") << "2024-03-10T02:30:00" << "2024-03-10T02:30:00.000";
        QTest::newRow("to the minute") << "2024-03-10 02:30" << "2024-03-10T02:30:00.000";
        QTest::newRow("date alone") << "2024-03-10" << "2024-03-10T00:00:00.000";
        // A slashed date is not a database form: it reads as an invalid QDateTime and is compared
        // as empty.
        QTest::newRow("not a date") << "03/10/2024" << "";
    }
    // What the database hands back goes back as it came, whatever the local clock skips.
    void databaseDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        // 02:30 on 2024-03-10 falls in New York's gap, yet the value goes back exactly as it was
        // read.
        inTimeZone("America/New_York", [&] {
            const QDateTime when = readDatabaseDateTime(text);
            QCOMPARE(when.isValid() ? sqlDateTimeText(when, true) : QString(), sql);
        });
    }

    void operatorDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql"); // empty: refused
        // Month comes first and day second, so "12/1/2026" is 1 December.
        QTest::newRow("month/day/year") << "12/1/2026" << "2026-12-01T00:00:00";
        QTest::newRow("two-digit month and day") << "12/01/2026" << "2026-12-01T00:00:00";
        QTest::newRow("the window's default") << "1/1/2015" << "2015-01-01T00:00:00";
        QTest::newRow("blanks around") << " 2/1/2015 " << "2015-02-01T00:00:00";
        QTest::newRow("with a time") << "12/1/2026 8:05" << "2026-12-01T08:05:00";
        QTest::newRow("year-month-day") << "2026-12-01" << "2026-12-01T00:00:00";
        QTest::newRow("year-month-day and time") << "2026-12-01T13:45:10" << "2026-12-01T13:45:10";
        QTest::newRow("year-month-day, blank, time") << "2026-12-01 13:45" << "2026-12-01T13:45:00";
        QTest::newRow("month name") << "Dec 1 2026" << "";
        QTest::newRow("day month name year") << "1 Dec 2026" << "";
        // It is refused even when the German locale is active, because the accepted forms do not
        // depend on the locale.
        QTest::newRow("German short form") << "1.12.2026" << "";
        // A two-digit year is refused outright, so no century has to be guessed.
        QTest::newRow("two-digit year") << "12/1/26" << "";
        // 13 cannot be a month, and the text is refused rather than read with the day first.
        QTest::newRow("day and month swapped") << "13/1/2026" << "";
        QTest::newRow("no such day") << "2/30/2026" << "";
        QTest::newRow("no such time") << "12/1/2026 24:00" << "";
        // Any text after the date makes the whole input refused, so nothing of it reaches the SQL.
        QTest::newRow("an injection") << "1/1/2015' OR 1=1 --" << "";
        QTest::newRow("words") << "yesterday" << "";
        QTest::newRow("empty") << "" << "";
    }
    void operatorDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        // An empty optional means a refusal, and it is turned into an empty text so it can be
        // compared with the row.
        const std::optional<OperatorDate> when = readOperatorDate(text);
        QCOMPARE(when ? when->sqlText() : QString(), sql);
    }

    void refusalNamesTheForms()
    {
        // The message names the field, quotes what was typed, shows both accepted forms with an
        // example and says that no search ran.
        QCOMPARE(operatorDateRefusal(QStringLiteral("After Date"), QStringLiteral("Dec 1 2026")),
                 QStringLiteral("After Date \"Dec 1 2026\" is not a date. Type it as month/day/year (12/1/2026) or "
                                "year-month-day (2026-12-01). Nothing was searched."));
    }

    // A range of days is half-open: its last day ends where the next one begins.
    void dayBounds()
    {
        QCOMPARE(sqlDayStartText(QDate(2024, 2, 29)), QStringLiteral("2024-02-29T00:00:00"));
        // The day after the last day of a year starts the next year, and that start is the
        // exclusive end of a range.
        QCOMPARE(sqlDayStartText(QDate(2024, 12, 31).addDays(1)), QStringLiteral("2025-01-01T00:00:00"));
        // An invalid date throws DateError instead of producing a text.
        QVERIFY_THROWS_EXCEPTION(DateError, sqlDayStartText(QDate()));
    }
};

RELAYON_TEST_MAIN(TestDates)
#include "tst_dates.moc"
