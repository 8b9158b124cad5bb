// The T-SQL translator of the embedded hospital: the SQLite text it writes for each rule, the
// constructs it refuses, the procedure calls it recognises, and the rows the translated
// statements give on a small fixture with the translation's SQLite functions registered.

#include "Hospital.h"
#include "TestSupport.h"
#include "TsqlDates.h"
#include "TsqlTranslator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSqlRecord>
#include <QtTest>

#include <sqlite3.h>

using hospitaldb::SqlError;
using hospitaldb::translateTsql;

// Three kinds of test. The translates, rejects and procedureCalls rows only call translateTsql and
// need no database. rows, columnNames, the getdate test, the quoted-name test and
// updateStoresMonthDayYearAsIso run translated statements on the in-memory fixture built by init.
// The remaining tests create a Hospital of their own in a temporary directory. init and cleanup
// run around every test function, so the fixture's rows start out the same each time.
class TstTranslator : public QObject {
    Q_OBJECT

private slots:
    void translates_data();
    void translates();
    void rejects_data();
    void rejects();
    void procedureCalls_data();
    void procedureCalls();

    void init();
    void cleanup();
    void rows_data();
    void rows();
    void columnNames();
    void getdateIsLocalTimeInStoredForm();
    void quotedNameOfNoColumnIsAnError();
    void updateStoresMonthDayYearAsIso();
    void noDateWhereADateIsRead();
    void datesCompareAsDatesAtRangeBounds();
    void storedDatesOfAnEarlierHospitalTakeTheStoredForm();
    void dateColumnsAreTheSchemasDatetimeColumns();
    void translationCacheIsBounded();
    void statementsOfOneShapeGiveTheirOwnRows_data();
    void statementsOfOneShapeGiveTheirOwnRows();

private:
    // Translates and runs a statement on the fixture; rows as "col|col", NULL as "NULL".
    QStringList run(const QString &tsql, QString *error = nullptr);
    // Runs SQLite text with values bound on the fixture: the column names, then the rows as
    // run() gives them; the error instead when there is one.
    QStringList runSqlite(const QString &sql, const QVariantList &values);
    // A named connection, "translator", opened on an in-memory database in init and removed in
    // cleanup.
    QSqlDatabase m_db;
};

// ---------------------------------------------------------------------------------------------
// T-SQL in, SQLite text out

void TstTranslator::translates_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("sqlite");

    // Three-part names, functions of the hospital's databases, table functions.
    QTest::newRow("db..table") << "SELECT a FROM Radiology..tbX"
                               << "SELECT a FROM Radiology.tbX";
    // Keywords come out in upper case, the database takes one fixed spelling and the dbo schema is
    // dropped, so 'radiology.DBO.tbX' and 'Radiology..tbX' translate alike.
    QTest::newRow("db.dbo.table, any case") << "select a from radiology.DBO.tbX"
                                            << "SELECT a FROM Radiology.tbX";
    // A bracketed table name becomes a double-quoted one, while the database name is written bare
    // in its fixed spelling.
    QTest::newRow("bracketed three-part") << "SELECT a FROM [Radiology]..[tbX]"
                                          << "SELECT a FROM Radiology.\"tbX\"";
    // dbo alone is dropped, and a bare table name stays as it is.
    QTest::newRow("dbo.table and bare table") << "SELECT a FROM dbo.tbA, tbB"
                                              << "SELECT a FROM tbA, tbB";
    // Each known database has its own fixed spelling, which is not always all upper or all lower
    // case: 'station' becomes STATION and 'BAC' becomes bac.
    QTest::newRow("every database")
        << "SELECT 1 FROM laboratory..a, station..b, patient_data..c, build_file..d, "
           "password..e, BAC..f"
        << "SELECT 1 FROM Laboratory.a, STATION.b, Patient_Data.c, Build_File.d, Password.e, "
           "bac.f";
    // The database and schema in front of a function name are dropped, leaving a plain function
    // call, and 'as' becomes AS.
    QTest::newRow("database function") << "SELECT RADIOLOGY.DBO.fn_GetAllergiesHL7('H1') as Allergies"
                                       << "SELECT fn_GetAllergiesHL7('H1') AS Allergies";
    // A date-like argument to a function stays as written. A literal is converted only where a
    // date column is read.
    QTest::newRow("database function, db..fn, a date-like argument as written")
        << "SELECT Laboratory..fn_LabComputeAge('03/15/1980', 'x')"
        << "SELECT fn_LabComputeAge('03/15/1980', 'x')";
    // An implicit alias gets AS, and arguments are written with ', ' between them.
    QTest::newRow("table function in FROM")
        << "select ltrim(rtrim(strName)) LastName from laboratory.dbo.fn_LabSplit('DELA CRUZ, JUAN',',') where code = 1"
        << "SELECT ltrim(rtrim(strName)) AS LastName FROM fn_LabSplit('DELA CRUZ, JUAN', ',') WHERE code = 1";

    // Table hints.
    QTest::newRow("WITH (NOLOCK)") << "SELECT a FROM Radiology..tbX WITH (NOLOCK) WHERE a = 1"
                                   << "SELECT a FROM Radiology.tbX WHERE a = 1";
    // The hint is removed whether or not a space comes before its parenthesis, and 'a=1' is
    // written 'a = 1'.
    QTest::newRow("with(nolock), spacing") << "SELECT a FROM Radiology..tbX with(nolock)  WHERE a=1"
                                           << "SELECT a FROM Radiology.tbX WHERE a = 1";
    // Hints are removed when bare, after an AS alias, and after an implicit alias inside a join.
    // The implicit alias Z gets AS.
    QTest::newRow("(NOLOCK) and hint after alias")
        << "SELECT R.a FROM Radiology..tbX (NOLOCK), Radiology..tbY AS R WITH ( NoLock ) "
           "LEFT OUTER JOIN Radiology..tbZ Z WITH (NOLOCK) ON Z.a = R.a"
        << "SELECT R.a FROM Radiology.tbX, Radiology.tbY AS R LEFT OUTER JOIN Radiology.tbZ AS Z ON Z.a = R.a";

    // TOP.
    QTest::newRow("TOP n") << "select top 1 revenueid from Radiology..tbULRequest where RequestNum = '1'"
                           << "SELECT revenueid FROM Radiology.tbULRequest WHERE RequestNum = '1' LIMIT 1";
    QTest::newRow("TOP (n) *") << "SELECT TOP (5) * FROM t"
                               << "SELECT * FROM t LIMIT 5";
    // TOP becomes a LIMIT written after ORDER BY, and DISTINCT keeps its place.
    QTest::newRow("TOP with ORDER BY") << "SELECT DISTINCT TOP 10 a FROM t ORDER BY a DESC, b"
                                       << "SELECT DISTINCT a FROM t ORDER BY a DESC, b LIMIT 10";
    // In a compound statement, each part with TOP is wrapped as SELECT * FROM (part LIMIT n), so
    // its limit counts only that part's rows. The final ORDER BY stays outside and sorts the whole
    // compound.
    QTest::newRow("TOP in compound parts, ORDER BY of the compound")
        << " SELECT  TOP 10  'XR' AS REVENUEID, TransDate FROM RADIOLOGY..tbXRRequest WITH (NOLOCK) "
           " WHERE 1=1 UNION ALL  SELECT  TOP 10  'CT' AS REVENUEID, TransDate FROM "
           "RADIOLOGY..tbCTRequest WITH (NOLOCK) WHERE 1=1 ORDER BY TransDate DESC "
        << "SELECT * FROM (SELECT 'XR' AS REVENUEID, TransDate FROM Radiology.tbXRRequest WHERE 1 = 1 LIMIT 10) "
           "UNION ALL SELECT * FROM (SELECT 'CT' AS REVENUEID, TransDate FROM Radiology.tbCTRequest WHERE 1 = 1 LIMIT 10) "
           "ORDER BY TransDate DESC";
    // Without TOP, no part is wrapped.
    QTest::newRow("compound without TOP")
        << "SELECT a FROM t UNION ALL SELECT a FROM u UNION SELECT a FROM v ORDER BY a"
        << "SELECT a FROM t UNION ALL SELECT a FROM u UNION SELECT a FROM v ORDER BY a";
    // Parentheses around compound parts are removed. The part with TOP is wrapped, and the other
    // is written as a plain SELECT.
    QTest::newRow("parenthesized compound parts in a derived table")
        << "SELECT * FROM (( SELECT  TOP 10  a FROM t WHERE 1=1 ) UNION ALL ( SELECT b FROM u)) "
           "AS Results ORDER BY ExamDate ASC "
        << "SELECT * FROM (SELECT * FROM (SELECT a FROM t WHERE 1 = 1 LIMIT 10) UNION ALL "
           "SELECT b FROM u) AS Results ORDER BY ExamDate ASC";
    // Doubled parentheses around a single part collapse into one derived table.
    QTest::newRow("single parenthesized part")
        << "SELECT * FROM (( SELECT TOP 10 a FROM t )) AS Results ORDER BY a ASC"
        << "SELECT * FROM (SELECT a FROM t LIMIT 10) AS Results ORDER BY a ASC";
    // TOP in a derived table, in an IN subquery and in a scalar subquery each becomes that
    // subquery's own LIMIT. The implicit alias x gets AS.
    QTest::newRow("TOP in subqueries")
        << "Select * from (select  top 200  a from t where 1=1 )x WHERE a IN (SELECT TOP 1 b FROM u ORDER BY b) "
           "AND (SELECT TOP 1 c FROM v) = 1"
        << "SELECT * FROM (SELECT a FROM t WHERE 1 = 1 LIMIT 200) AS x WHERE a IN (SELECT b FROM u ORDER BY b LIMIT 1) "
           "AND (SELECT c FROM v LIMIT 1) = 1";

    // '+': concatenation or addition, by what the operands are.
    QTest::newRow("+ with a text literal concatenates")
        << "SELECT Revenueid + '-' + Description[Description] FROM Radiology..tbradiologyrevenues WHERE active = '1'"
        << "SELECT Revenueid || '-' || Description AS \"Description\" FROM Radiology.tbradiologyrevenues WHERE active = '1'";
    // When neither operand is known to be text or a number, tsql_add decides as each row is read.
    // Calls nest left to right: a + b + c becomes tsql_add(tsql_add(a, b), c).
    QTest::newRow("+ between unknowns is decided at run time")
        << "SELECT a + b + c FROM t" << "SELECT tsql_add(tsql_add(a, b), c) FROM t";
    // With number literals on both sides, '+' stays.
    QTest::newRow("+ between numbers adds") << "SELECT 1 + 2 - 3" << "SELECT 1 + 2 - 3";
    // b * c stays whole as the second argument, and the parentheses around a + b are kept around
    // its call.
    QTest::newRow("* binds tighter than +")
        << "SELECT a + b * c, (a + b) * c FROM t"
        << "SELECT tsql_add(a, b * c), (tsql_add(a, b)) * c FROM t";
    // A text literal on one side turns '+' into ||. SQLite binds || more tightly than *, so each
    // product becomes one parenthesised operand: 'x' + 2 * 3 gives 'x' || (2 * 3), not ('x' || 2)
    // * 3.
    QTest::newRow("|| keeps the operands of * together")
        << "SELECT 'x' + 2 * 3, a * b + 'y' FROM t"
        << "SELECT 'x' || (2 * 3), (a * b) || 'y' FROM t";
    // Text functions count as text, so every '+' here becomes ||. CONVERT becomes
    // tsql_convert(type, length, value, style, 1), where the last argument is 1 because a date
    // style is given.
    QTest::newRow("text functions concatenate")
        << "SELECT RTRIM(LTRIM(a)) + char(13) + char(10) + CONVERT(varchar(10), d, 101) FROM t"
        << "SELECT rtrim(ltrim(a)) || char(13) || char(10) || tsql_convert('varchar', 10, d, 101, 1) FROM t";
    // A minus with no left operand and the sign inside 1e+5 are not binary operators. So 1e+5 + 2
    // keeps '+', - -a becomes -(-a) and -(a + 1) becomes -(tsql_add(a, 1)).
    QTest::newRow("unary minus and exponent are not binary")
        << "SELECT -1, a - -1, 1e+5 + 2, - -a, -(a + 1) FROM t"
        << "SELECT -1, a - -1, 1e+5 + 2, -(-a), -(tsql_add(a, 1)) FROM t";
    // A comparison ends the operand on its left. a + 'x' concatenates because of the literal, b +
    // c and d + 1 go to tsql_add, and NOT and IS NOT NULL pass unchanged.
    QTest::newRow("a comparison ends the operand")
        << "SELECT a FROM t WHERE a + 'x' = b + c AND NOT d + 1 > 2 OR e IS NOT NULL"
        << "SELECT a FROM t WHERE a || 'x' = tsql_add(b, c) AND NOT tsql_add(d, 1) > 2 OR e IS NOT NULL";
    // NOT LIKE, NOT IN, NOT BETWEEN and EXISTS pass unchanged.
    QTest::newRow("predicates")
        << "SELECT a FROM t WHERE a NOT LIKE 'x%' AND b NOT IN ('1', 2) AND c NOT BETWEEN 1 AND 2 "
           "AND EXISTS (SELECT 1 FROM u)"
        << "SELECT a FROM t WHERE a NOT LIKE 'x%' AND b NOT IN ('1', 2) AND c NOT BETWEEN 1 AND 2 "
           "AND EXISTS (SELECT 1 FROM u)";
    // Bracketed names become quoted ones. 'Else', and the 'END' written against a literal, come
    // out as separate upper-case keywords. The table alias A gets AS.
    QTest::newRow("CASE")
        << "SELECT CASE WHEN A.[Status] = 'X' THEN 'X' Else 'Y'END As [Status], CASE a WHEN 1 THEN 'one' END FROM t A"
        << "SELECT CASE WHEN A.\"Status\" = 'X' THEN 'X' ELSE 'Y' END AS \"Status\", CASE a WHEN 1 THEN 'one' END FROM t AS A";

    // Functions.
    QTest::newRow("ISNULL") << "SELECT ISNULL(ComputerName,'') FROM t WHERE isnull(a, 0) <> ''"
                            << "SELECT IFNULL(ComputerName, '') FROM t WHERE IFNULL(a, 0) <> ''";
    // GETDATE in any case becomes tsql_getdate(), which the getdate test checks gives local time
    // in the stored form.
    QTest::newRow("GETDATE") << "Select getdate() as ServerDateTime, GetDate() x"
                             << "SELECT tsql_getdate() AS ServerDateTime, tsql_getdate() AS x";
    // Every accepted DATEADD abbreviation becomes one of six part names, passed as a quoted first
    // argument. For example, d, dd and day become 'day', and mi, n and minute become 'minute'.
    QTest::newRow("DATEADD parts")
        << "SELECT dateadd(d,-1, getdate()), DATEADD(dd, 1, a), DATEADD(day, 1, a), DATEADD(mm, 1, a), "
           "DATEADD(m, 1, a), DATEADD(month, 1, a), DATEADD(yy, 1, a), DATEADD(yyyy, 1, a), DATEADD(year, 1, a), "
           "DATEADD(hh, 1, a), DATEADD(hour, 1, a), DATEADD(mi, 1, a), DATEADD(n, 1, a), DATEADD(minute, 1, a), "
           "DATEADD(ss, 1, a), DATEADD(s, 1, a), DATEADD(second, 1, a) FROM t"
        << "SELECT tsql_dateadd('day', -1, tsql_getdate()), tsql_dateadd('day', 1, a), tsql_dateadd('day', 1, a), "
           "tsql_dateadd('month', 1, a), tsql_dateadd('month', 1, a), tsql_dateadd('month', 1, a), "
           "tsql_dateadd('year', 1, a), tsql_dateadd('year', 1, a), tsql_dateadd('year', 1, a), "
           "tsql_dateadd('hour', 1, a), tsql_dateadd('hour', 1, a), tsql_dateadd('minute', 1, a), "
           "tsql_dateadd('minute', 1, a), tsql_dateadd('minute', 1, a), tsql_dateadd('second', 1, a), "
           "tsql_dateadd('second', 1, a), tsql_dateadd('second', 1, a) FROM t";
    // To a character type, a date column or a value with a date style is written as a date;
    // any other value as the text it is.
    QTest::newRow("CONVERT and CAST")
        << "SELECT CONVERT(VARCHAR(10),d,127), convert(varchar,d,100), CONVERT(int, a), CONVERT(datetime, a), "
           "cast(a as varchar(5000)), CAST(a AS nvarchar(max)), CAST(a AS char(3)), CAST(a AS date), "
           "CAST(TransDate AS varchar) FROM t"
        << "SELECT tsql_convert('varchar', 10, d, 127, 1), tsql_convert('varchar', 30, d, 100, 1), "
           "tsql_convert('int', NULL, a, NULL, 0), tsql_convert('datetime', NULL, a, NULL, 0), "
           "tsql_convert('varchar', 5000, a, NULL, 0), tsql_convert('varchar', NULL, a, NULL, 0), "
           "tsql_convert('char', 3, a, NULL, 0), tsql_convert('date', NULL, a, NULL, 0), "
           "tsql_convert('varchar', 30, TransDate, NULL, 1) FROM t";
    // COL_LENGTH becomes tsql_col_length with its arguments unchanged.
    QTest::newRow("COL_LENGTH") << "SELECT COL_LENGTH('Password.dbo.tbpasswordmain', 'PasswordSalt') AS PasswordSalt"
                                << "SELECT tsql_col_length('Password.dbo.tbpasswordmain', 'PasswordSalt') AS PasswordSalt";
    // REPLACE and SUBSTRING go to their own tsql_ functions, whose case and position rules the
    // rows cases check. The ' ' literal turns each '+' inside into ||.
    QTest::newRow("REPLACE, SUBSTRING")
        << "SELECT REPLACE (a,'-',''), SUBSTRING(a + ' ' + b, 1, 48) FROM t"
        << "SELECT tsql_replace(a, '-', ''), tsql_substring(a || ' ' || b, 1, 48) FROM t";

    // Select-list aliases.
    QTest::newRow("alias = expression, only in the select list")
        << "SELECT Age=Laboratory.dbo.fn_LabComputeAge(a, b), [Full Name] = a + ' ' + b, 'x y' = 1 FROM t WHERE a = b"
        << "SELECT fn_LabComputeAge(a, b) AS Age, a || ' ' || b AS \"Full Name\", 1 AS \"x y\" FROM t WHERE a = b";
    // An alias may follow a literal with no AS, be bracketed, or be a string. A string alias loses
    // its doubled apostrophe, so 'O''Name' becomes "O'Name".
    QTest::newRow("implicit and string aliases")
        << "SELECT '' [Address], a PatName, b AS 'O''Name', t.* FROM t"
        << "SELECT '' AS \"Address\", a AS PatName, b AS \"O'Name\", t.* FROM t";

    // Aggregates and grouping: the reads an operator types.
    QTest::newRow("aggregates")
        << "SELECT COUNT(*), count(a), COUNT(DISTINCT a), COUNT_BIG(*), MIN(a), MAX(ALL a), SUM(b), AVG(b), "
           "avg(DISTINCT b) FROM t"
        << "SELECT COUNT(*), COUNT(a), COUNT(DISTINCT a), COUNT(*), MIN(a), MAX(a), SUM(b), tsql_avg(b), "
           "tsql_avg(DISTINCT b) FROM t";
    // A grouped query passes with only its hint removed.
    QTest::newRow("GROUP BY, HAVING, ORDER BY ... DESC")
        << "SELECT StatusHl7, COUNT(*) AS n FROM Radiology..tbXRRequest WITH (NOLOCK) WHERE a > 1 "
           "GROUP BY StatusHl7 HAVING COUNT(*) > 1 ORDER BY n DESC"
        << "SELECT StatusHl7, COUNT(*) AS n FROM Radiology.tbXRRequest WHERE a > 1 "
           "GROUP BY StatusHl7 HAVING COUNT(*) > 1 ORDER BY n DESC";
    // In a grouped select, the LIMIT goes after GROUP BY and ORDER BY.
    QTest::newRow("TOP of a grouped select comes last")
        << "SELECT TOP 3 a, MAX(d) FROM t GROUP BY a ORDER BY MAX(d) DESC"
        << "SELECT a, MAX(d) FROM t GROUP BY a ORDER BY MAX(d) DESC LIMIT 3";
    // A grouped expression is translated the same way in the select list and in GROUP BY, so the
    // two still match. CONVERT to varchar with no length gets length 30, and flag 0 because
    // COUNT(*) is no date.
    QTest::newRow("grouped expressions and qualified columns")
        << "SELECT a + b, R.c, ISNULL(d, ''), COUNT(*) + 1, 'n=' + CONVERT(varchar, COUNT(*)) FROM t R "
           "GROUP BY a + b, c, R.d"
        << "SELECT tsql_add(a, b), R.c, IFNULL(d, ''), COUNT(*) + 1, 'n=' || tsql_convert('varchar', 30, COUNT(*), NULL, 0) "
           "FROM t AS R GROUP BY tsql_add(a, b), c, R.d";
    // Grouped names match across brackets and case, [x] with x and Y with y, so neither select
    // column is refused as ungrouped.
    QTest::newRow("grouped names with and without brackets")
        << "SELECT x, [y], COUNT(*) FROM t GROUP BY [x], Y"
        << "SELECT x, \"y\", COUNT(*) FROM t GROUP BY \"x\", Y";
    // The columns of a subquery are not checked against the outer GROUP BY.
    QTest::newRow("grouped subquery has its own columns")
        << "SELECT a, (SELECT COUNT(*) FROM u WHERE u.x = t.a) FROM t GROUP BY a"
        << "SELECT a, (SELECT COUNT(*) FROM u WHERE u.x = t.a) FROM t GROUP BY a";

    // Statements that change data.
    QTest::newRow("DELETE table WHERE")
        << "DELETE Build_File..tbVeVodZAZWorkstation WHERE ComputerName =  'PC1' and SocketNum = '5000'"
        << "DELETE FROM Build_File.tbVeVodZAZWorkstation WHERE ComputerName = 'PC1' AND SocketNum = '5000'";
    QTest::newRow("DELETE FROM") << "DELETE FROM Laboratory..tbLabInstrumentCode WHERE Code = 'C1'"
                                 << "DELETE FROM Laboratory.tbLabInstrumentCode WHERE Code = 'C1'";
    // '=' in SET and WHERE is not read as an alias. CR LF folds into one space. RISExamDate is a
    // date column, so its month/day/year literal takes the stored form with milliseconds.
    QTest::newRow("UPDATE, = stays in SET and WHERE")
        << "UPDATE Radiology..tbXRRequest \r\nSET RISExamDate = '01/05/2024 14:05:09', [By] = 'x' WHERE HospNum = 'H1'"
        << "UPDATE Radiology.tbXRRequest SET RISExamDate = '2024-01-05 14:05:09.000', \"By\" = 'x' WHERE HospNum = 'H1'";
    // Runs of spaces collapse to one, and the doubled apostrophe inside the literal is kept.
    QTest::newRow("INSERT INTO")
        << "INSERT INTO Laboratory..tbLabInstrument (InstrumentName)         VALUES ('O''Neil')"
        << "INSERT INTO Laboratory.tbLabInstrument (InstrumentName) VALUES ('O''Neil')";
    // INTO is added, and several row lists and a negative number pass unchanged.
    QTest::newRow("INSERT without INTO, several rows")
        << "INSERT Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES ('C1', 1), ('C2', -2)"
        << "INSERT INTO Laboratory.tbLabInstrumentCode (Code, InstrumentID) VALUES ('C1', 1), ('C2', -2)";

    // Texts where the server reads a date (a date column's comparison, INSERT or UPDATE) take the
    // stored form; the same texts anywhere else stay as written.
    QTest::newRow("date literals")
        << "SELECT a FROM t WHERE TransDate between '12/11/2026' AND '12/11/2026  23:59:59.99' "
           "OR R.ResultDate = '1/5/2026 10:05:00' OR '1/5/2026 4:05 PM' = VerifyDate "
           "OR ExamDate = '01/05/2026 12:00AM' OR transdate = '1/5/2026 12:30 pm' OR [TransDate] = N'1/5/2026 10:05'"
        << "SELECT a FROM t WHERE TransDate BETWEEN '2026-12-11 00:00:00.000' AND '2026-12-11 23:59:59.990' "
           "OR R.ResultDate = '2026-01-05 10:05:00.000' OR '2026-01-05 16:05:00.000' = VerifyDate "
           "OR ExamDate = '2026-01-05 00:00:00.000' OR transdate = '2026-01-05 12:30:00.000' "
           "OR \"TransDate\" = '2026-01-05 10:05:00.000'";
    // ISO without seconds, yyyyMMdd, the 'Mon d yyyy h:mmPM' form and ISO with or without a time
    // all take the stored form. An empty text where a date is read becomes 1900-01-01 midnight.
    QTest::newRow("the server's other date forms")
        << "SELECT a FROM t WHERE TransDate >= '2026-01-05 14:05' AND TransDate < '20260106' "
           "OR TransDate = 'Jan  5 2026  2:05PM' OR TransDate IN ('20260105 14:05:09', '2026-01-05') "
           "OR TransDate = ''"
        << "SELECT a FROM t WHERE TransDate >= '2026-01-05 14:05:00.000' AND TransDate < '2026-01-06 00:00:00.000' "
           "OR TransDate = '2026-01-05 14:05:00.000' "
           "OR TransDate IN ('2026-01-05 14:05:09.000', '2026-01-05 00:00:00.000') "
           "OR TransDate = '1900-01-01 00:00:00.000'";
    // A 'T' between date and time is converted only where a date column is written. RoomID and
    // Remarks are not date columns, so their texts stay as written.
    QTest::newRow("ISO date and time with T, only into date columns")
        << "UPDATE t SET TransDate = '2026-01-05T14:05:09', ExamDate = '2026-01-05T14:05', RoomID = '2026-01-05T14:05', "
           "Remarks = '1/2/2020'"
        << "UPDATE t SET TransDate = '2026-01-05 14:05:09.000', ExamDate = '2026-01-05 14:05:00.000', "
           "RoomID = '2026-01-05T14:05', Remarks = '1/2/2020'";
    // INSERT pairs values with columns by position. Only Transdate is a date column, and its .123
    // milliseconds are kept. NULL stays NULL.
    QTest::newRow("INSERT: date columns take the stored form")
        << "INSERT INTO Radiology..tbHl7Logs (RequestNum, Transdate, ExportDate, RefNum) "
           "VALUES ('1/2/2020', '2026-01-05T14:05:09.123', NULL, '2026-01-05T14:05')"
        << "INSERT INTO Radiology.tbHl7Logs (RequestNum, Transdate, ExportDate, RefNum) "
           "VALUES ('1/2/2020', '2026-01-05 14:05:09.123', NULL, '2026-01-05T14:05')";
    // With INSERT ... SELECT the values are unknown at translation time. So the SELECT becomes a
    // CTE named tsql_insert with columns c1 and c2, and the value feeding the date column passes
    // through tsql_datetime as it is inserted.
    QTest::newRow("INSERT ... SELECT: date columns converted as they are stored")
        << "INSERT INTO Radiology..tbHl7Logs (RequestNum, Transdate) SELECT RequestNum, a FROM t"
        << "WITH tsql_insert(c1, c2) AS (SELECT RequestNum, a FROM t) INSERT INTO Radiology.tbHl7Logs "
           "(RequestNum, Transdate) SELECT c1, tsql_datetime(c2) FROM tsql_insert";
    // When a date column is compared with something other than a literal, the other side is
    // wrapped in tsql_datetime. In ISNULL(date, '') = '' both texts sit where a date is read, so
    // both become 1900-01-01 midnight.
    QTest::newRow("a date compared with what is no date literal is converted when it runs")
        << "SELECT a FROM t WHERE TransDate > b AND c <= ExamDate AND ISNULL(MSSDiscountExpiry, '') = '' "
           "AND VerifyDate BETWEEN x AND '1/5/2026'"
        << "SELECT a FROM t WHERE TransDate > tsql_datetime(b) AND tsql_datetime(c) <= ExamDate "
           "AND IFNULL(MSSDiscountExpiry, '1900-01-01 00:00:00.000') = '1900-01-01 00:00:00.000' "
           "AND VerifyDate BETWEEN tsql_datetime(x) AND '2026-01-05 00:00:00.000'";
    // When both sides are date columns or date functions, no conversion is added.
    QTest::newRow("dates with dates as they are")
        << "SELECT a FROM t WHERE transdate > dateadd(d,-1, getdate()) AND ResultDate < VerifyDate "
           "AND ExamDate >= CONVERT(datetime, a)"
        << "SELECT a FROM t WHERE transdate > tsql_dateadd('day', -1, tsql_getdate()) AND ResultDate < VerifyDate "
           "AND ExamDate >= tsql_convert('datetime', NULL, a, NULL, 0)";
    // None of these is converted, because none sits where a date is read. Some are no date at all:
    // month 13, 30 February, a two-digit year, leading words, 13 PM, four decimals of a second,
    // and T followed by letters. Others are valid dates in a plain select list.
    QTest::newRow("literals that are not dates")
        << "SELECT '13/11/2026', '2/30/2026', '12/11/26', 'on 12/11/2026', '2026-12-11', '1/5/2026 13:00 PM', "
           "'1/5/2026 10:05:00.1234', '2026-02-30T10:00:00', '2026-12-11Tx', '12/11/2026', '2026-12-11T10:00:00'"
        << "SELECT '13/11/2026', '2/30/2026', '12/11/26', 'on 12/11/2026', '2026-12-11', '1/5/2026 13:00 PM', "
           "'1/5/2026 10:05:00.1234', '2026-02-30T10:00:00', '2026-12-11Tx', '12/11/2026', '2026-12-11T10:00:00'";

    // Literals, names and comments.
    QTest::newRow("literals are never rewritten")
        << "SELECT 'O''Brien', 'Radiology..tbX WITH (NOLOCK)', 'a + b', '[x]', '-- no comment', "
           "'\\X0D\\\\X0A\\', N'Ñoño' FROM t"
        << "SELECT 'O''Brien', 'Radiology..tbX WITH (NOLOCK)', 'a + b', '[x]', '-- no comment', "
           "'\\X0D\\\\X0A\\', 'Ñoño' FROM t";
    // A NUL inside a literal is written as char(0) between the pieces, with the whole in
    // parentheses. The N prefix is dropped here too.
    QTest::newRow("NUL inside a literal")
        << QString("SELECT 'a") + QChar(0) + "''b', N'" + QChar(0) + "' FROM t"
        << "SELECT ('a' || char(0) || '''b'), ('' || char(0) || '') FROM t";
    // ']]' inside brackets is one ']'. The bracketed keywords By and order stay quoted, a name
    // already in double quotes is kept, and Plan_ stays bare.
    QTest::newRow("bracketed and keyword names")
        << "SELECT [Patient Name], [a]]b], [By], \"q\", [Hosp #], Plan_, [order] FROM t"
        << "SELECT \"Patient Name\", \"a]b\", \"By\", \"q\", \"Hosp #\", Plan_, \"order\" FROM t";
    // Line comments and block comments, nested ones included, are removed, and the closing
    // semicolon is dropped.
    QTest::newRow("comments and a closing semicolon")
        << "SELECT a -- the first column\n, /* a /* nested */ comment */ b FROM t;"
        << "SELECT a, b FROM t";
}

// A SqlError fails the row with its message, and a plain statement must not be taken for a
// procedure call.
void TstTranslator::translates()
{
    QFETCH(QString, tsql);
    QFETCH(QString, sqlite);
    try {
        const hospitaldb::TranslatedStatement t = translateTsql(tsql);
        QVERIFY(!t.isProcedureCall);
        QCOMPARE(t.sql, sqlite);
    } catch (const SqlError &e) {
        QFAIL(qPrintable(e.description()));
    }
}

// Constructs the translator does not know are refused with their name, never passed on.
void TstTranslator::rejects_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("named");

    // UPPER is refused even though SQLite has a function of that name.
    QTest::newRow("unknown function") << "SELECT UPPER(a) FROM t" << "function UPPER";
    // LEFT is a keyword in joins; as a function it is refused.
    QTest::newRow("reserved-word function") << "SELECT LEFT(a, 2) FROM t" << "function LEFT";
    // Pharmacy is not one of the databases the translator knows.
    QTest::newRow("unknown database") << "SELECT a FROM Pharmacy..tbX" << "database Pharmacy";
    QTest::newRow("unknown schema") << "SELECT a FROM Radiology.sales.tbX" << "schema sales";
    // NOLOCK is the only table hint accepted.
    QTest::newRow("other table hint") << "SELECT a FROM t WITH (ROWLOCK)" << "table hint 'ROWLOCK'";
    QTest::newRow("TOP PERCENT") << "SELECT TOP 10 PERCENT a FROM t" << "PERCENT";
    // TOP takes a number, not a variable.
    QTest::newRow("TOP variable") << "SELECT TOP (@n) a FROM t" << "TOP with '@n'";
    // The expected text is the server's own message for a column that is neither grouped nor
    // aggregated.
    QTest::newRow("column neither grouped nor aggregated")
        << "SELECT a, b, COUNT(*) FROM t GROUP BY a"
        << "Column 'b' is invalid in the select list because it is not contained in either an aggregate "
           "function or the GROUP BY clause.";
    // An aggregate alone makes the select grouped, so a bare column beside it is refused in the
    // same way.
    QTest::newRow("aggregate beside a column without GROUP BY")
        << "SELECT LastName, COUNT(*) FROM Radiology..tbXRRequest" << "Column 'LastName' is invalid";
    QTest::newRow("* in a grouped select") << "SELECT * FROM t GROUP BY a" << "Column '*' is invalid";
    // GROUP BY refuses a column position, although ORDER BY accepts one (see the shape cases).
    QTest::newRow("GROUP BY a column number") << "SELECT a FROM t GROUP BY 1" << "GROUP BY a column number";
    QTest::newRow("GROUP BY ALL") << "SELECT a FROM t GROUP BY ALL a" << "GROUP BY ALL";
    QTest::newRow("ROLLUP") << "SELECT a FROM t GROUP BY ROLLUP (a)" << "GROUP BY ROLLUP";
    QTest::newRow("WITH CUBE") << "SELECT a FROM t GROUP BY a WITH CUBE" << "WITH CUBE";
    // SQLite reads min with two arguments as its scalar function, so this use is refused instead
    // of running with another meaning.
    QTest::newRow("MIN of two values") << "SELECT MIN(a, b) FROM t" << "MIN with 2 arguments";
    QTest::newRow("aggregate of an aggregate") << "SELECT MAX(COUNT(*)) FROM t" << "an aggregate inside an aggregate";
    // OVER is refused, so window functions are not translated.
    QTest::newRow("window function") << "SELECT COUNT(*) OVER (PARTITION BY a) FROM t" << "OVER";
    QTest::newRow("other aggregate") << "SELECT STDEV(a) FROM t" << "function STDEV";
    // Deep nesting gives an error about the depth instead of a translation: 100000 parentheses,
    // 100000 NOTs, or 5000 derived tables.
    QTest::newRow("nesting without end")
        << QString(100000, u'(') + u'1' + QString(100000, u')') << "nested this deeply";
    QTest::newRow("NOT without end") << "SELECT 1 WHERE " + QStringLiteral("NOT ").repeated(100000) + "1 = 1"
                                     << "nested this deeply";
    QTest::newRow("subqueries without end")
        << QStringLiteral("SELECT * FROM (").repeated(5000) + "SELECT 1" + QString(5000, u')')
        << "nested this deeply";
    // Two statements in one text are refused.
    QTest::newRow("several statements") << "SELECT 1; SELECT 2" << "several statements";
    QTest::newRow("other statement") << "BEGIN TRAN" << "statement BEGIN";
    // WITH is refused as input, even though the translator writes its own WITH for INSERT ...
    // SELECT.
    QTest::newRow("CTE") << "WITH x AS (SELECT 1) SELECT * FROM x" << "statement WITH";
    // Variables, including @@ ones, are refused by name.
    QTest::newRow("variable") << "SELECT @@IDENTITY" << "variable @@IDENTITY";
    // The week part is not among the accepted DATEADD parts.
    QTest::newRow("DATEADD week") << "SELECT DATEADD(wk, 1, a) FROM t" << "DATEADD part 'wk'";
    // Only the styles the translator knows are accepted; 103 is not one of them.
    QTest::newRow("CONVERT style") << "SELECT CONVERT(varchar, a, 103) FROM t" << "CONVERT style 103";
    QTest::newRow("CONVERT type") << "SELECT CONVERT(money, a) FROM t" << "data type money";
    // '+' with a date on one side is refused rather than added.
    QTest::newRow("date arithmetic") << "SELECT getdate() + 1" << "date arithmetic with '+'";
    // RIGHT JOIN is refused.
    QTest::newRow("RIGHT JOIN") << "SELECT a FROM t RIGHT JOIN u ON t.a = u.a" << "RIGHT join";
    QTest::newRow("UPDATE FROM") << "UPDATE t SET a = 1 FROM u" << "UPDATE ... FROM";
    // NUL is refused in a name or an alias, although inside a literal it is translated (see the
    // NUL rows).
    QTest::newRow("NUL in a name") << QString("SELECT [a") + QChar(0) + "b] FROM t" << "character NUL";
    QTest::newRow("NUL in an alias") << QString("SELECT 1 AS 'a") + QChar(0) + "'" << "character NUL";
    // A temporary table is refused at its '#'.
    QTest::newRow("temporary table") << "SELECT a FROM #tmp" << "'#'";
    QTest::newRow("unterminated literal") << "SELECT 'abc" << "unterminated string literal";
    // Procedure arguments must be literals, so a bare name is refused.
    QTest::newRow("procedure argument that is not a literal")
        << "Laboratory..Lab_Barcode_SaveExam a, 'b'" << "procedure argument 'a'";
}

// If no error comes, the row fails and shows the SQLite text the statement became. Otherwise the
// message must contain the expected name.
void TstTranslator::rejects()
{
    QFETCH(QString, tsql);
    QFETCH(QString, named);
    try {
        const hospitaldb::TranslatedStatement t = translateTsql(tsql);
        QFAIL(qPrintable(QStringLiteral("translated as: ") + t.sql));
    } catch (const SqlError &e) {
        QVERIFY2(e.description().contains(named), qPrintable(e.description()));
    }
}

// A procedure call gives its database in the fixed spelling, or empty when none is named, and the
// procedure name without brackets. Its arguments come as values: texts as QString, integers as
// qint64, decimals as double, and NULL as a null QVariant.
void TstTranslator::procedureCalls_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QVariantList>("arguments");

    QTest::newRow("db..name with texts")
        << "RADIOLOGY..spRadioHL7Format '3','R123','CT'" << "Radiology" << "spRadioHL7Format"
        << QVariantList{QStringLiteral("3"), QStringLiteral("R123"), QStringLiteral("CT")};
    // Date-like arguments stay as written, and the doubled apostrophe becomes one.
    QTest::newRow("bracketed name, doubled apostrophe, dates untouched")
        << "RADIOLOGY..[spRadio_SaveHL7Result] 'XR','O''Brien','12/11/2026 10:05:00'"
        << "Radiology" << "spRadio_SaveHL7Result"
        << QVariantList{QStringLiteral("XR"), QStringLiteral("O'Brien"),
                        QStringLiteral("12/11/2026 10:05:00")};
    // 0 comes as a qint64, and '' as an empty text that is not null.
    QTest::newRow("integers and empty text")
        << "Laboratory..Lab_Barcode_GetRefenceGender 0,'','M'" << "Laboratory"
        << "Lab_Barcode_GetRefenceGender"
        << QVariantList{qint64(0), QString(""), QStringLiteral("M")};
    QTest::newRow("no arguments") << "Laboratory..Lab_Barcode_GetAllReferenceRange" << "Laboratory"
                                  << "Lab_Barcode_GetAllReferenceRange" << QVariantList{};
    // Parameter names are dropped and the values kept in order. -2.5e+1 gives -25.0, and the
    // semicolon is ignored.
    QTest::newRow("EXEC, named, negative, decimal, NULL, N''")
        << "EXEC Laboratory.dbo.Lab_X @a = -5, @b = N'x', NULL, 1.5, -2.5e+1;" << "Laboratory"
        << "Lab_X" << QVariantList{qint64(-5), QStringLiteral("x"), QVariant(), 1.5, -25.0};
    // With no database before the name, procedureDatabase is empty.
    QTest::newRow("EXECUTE one-part name") << "execute spWho 'a'" << ""
                                           << "spWho" << QVariantList{QStringLiteral("a")};
}

void TstTranslator::procedureCalls()
{
    QFETCH(QString, tsql);
    QFETCH(QString, database);
    QFETCH(QString, procedure);
    QFETCH(QVariantList, arguments);
    try {
        const hospitaldb::TranslatedStatement t = translateTsql(tsql);
        QVERIFY(t.isProcedureCall);
        QCOMPARE(t.procedureDatabase, database);
        QCOMPARE(t.procedure, procedure);
        QCOMPARE(t.arguments.size(), arguments.size());
        for (int i = 0; i < arguments.size(); ++i) {
            QCOMPARE(t.arguments[i].isNull(), arguments[i].isNull());
            // The type is compared as well as the value, so an integer and a double holding the
            // same number are told apart.
            QCOMPARE(t.arguments[i].typeId(), arguments[i].typeId());
            QCOMPARE(t.arguments[i], arguments[i]);
        }
    } catch (const SqlError &e) {
        QFAIL(qPrintable(e.description()));
    }
}

// ---------------------------------------------------------------------------------------------
// T-SQL in, rows out, on a fixture: two attached databases under hospital names

void TstTranslator::init()
{
    // The fixture is an in-memory SQLite connection. Its raw handle must be a sqlite3* so that
    // registerTsqlFunctions can add the tsql_ functions the translations call.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("translator"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    const QVariant h = m_db.driver()->handle();
    QVERIFY(h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0);
    hospitaldb::registerTsqlFunctions(*static_cast<sqlite3 *const *>(h.data()));

    // Two in-memory databases are attached under hospital database names, so translated names such
    // as Radiology.tbXRRequest resolve. The TransDate values sit around one day: X1 is 0.003 s
    // before 11 December, X2 at its midnight, X3 at 16:05:09, X4 at 23:59:59.990 and X5 at the
    // next midnight. X3 has NULL LastName and StatusHl7.
    const char *setup[] = {
        "ATTACH DATABASE ':memory:' AS Radiology",
        "ATTACH DATABASE ':memory:' AS Laboratory",
        "CREATE TABLE Radiology.tbXRRequest (RequestNum TEXT COLLATE NOCASE, HospNum TEXT COLLATE NOCASE, "
        "LastName TEXT COLLATE NOCASE, TransDate TEXT, StatusHl7 TEXT COLLATE NOCASE)",
        "CREATE TABLE Radiology.tbCTRequest (RequestNum TEXT COLLATE NOCASE, TransDate TEXT)",
        "CREATE TABLE Laboratory.tbLabInstrument (InstrumentID INTEGER, InstrumentName TEXT COLLATE NOCASE)",
        "INSERT INTO Radiology.tbXRRequest VALUES ('X1', 'H1', 'O''Brien', '2026-12-10 23:59:59.997', 'X')",
        "INSERT INTO Radiology.tbXRRequest VALUES ('X2', 'H2', 'Dela Cruz', '2026-12-11 00:00:00.000', '')",
        "INSERT INTO Radiology.tbXRRequest VALUES ('X3', 'H3', NULL, '2026-12-11 16:05:09.000', NULL)",
        "INSERT INTO Radiology.tbXRRequest VALUES ('X4', 'H4', 'Peña', '2026-12-11 23:59:59.990', '')",
        "INSERT INTO Radiology.tbXRRequest VALUES ('X5', 'H5', 'Smith', '2026-12-12 00:00:00.000', '')",
        "INSERT INTO Radiology.tbCTRequest VALUES ('C1', '2026-12-09 08:00:00.000')",
        "INSERT INTO Radiology.tbCTRequest VALUES ('C2', '2026-12-13 08:00:00.000')",
        "INSERT INTO Laboratory.tbLabInstrument VALUES (7, 'Analyzer')",
    };
    // Each setup statement must succeed, and SQLite's message is shown if one fails.
    QSqlQuery q(m_db);
    for (const char *s : setup)
        QVERIFY2(q.exec(QString::fromUtf8(s)), qPrintable(q.lastError().text()));
}

void TstTranslator::cleanup()
{
    // m_db is reset before removeDatabase, so no copy of the connection is left when it is
    // removed.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("translator"));
}

// translateTsql may throw SqlError, which rows catches. An execution error goes into *error, and
// the row list comes back empty. An error raised while stepping through rows, such as a failed
// conversion inside a tsql_ function, is read after the loop.
QStringList TstTranslator::run(const QString &tsql, QString *error)
{
    QSqlQuery q(m_db);
    const QString sql = translateTsql(tsql).sql;
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError().databaseText();
        return {};
    }
    QStringList rows;
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i)
            cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        rows << cols.join(u'|');
    }
    if (error)
        *error = q.lastError().isValid() ? q.lastError().databaseText() : QString();
    return rows;
}

// Goes around QSqlQuery to bind values exactly: a qint64 as an SQLite integer, anything else as
// UTF-16 text. Only as many values as the statement has parameters are bound. The output is a line
// of column names, then one line per row, or a single error line instead.
QStringList TstTranslator::runSqlite(const QString &sql, const QVariantList &values)
{
    sqlite3 *db = *static_cast<sqlite3 *const *>(m_db.driver()->handle().data());
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    const int used = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < values.size() && i < used; ++i) {
        // Only LongLong values are bound as integers. sqlite3_bind_text16 takes its length in
        // bytes, hence size * 2, and SQLITE_TRANSIENT makes SQLite copy the temporary string.
        if (values[i].typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(st, i + 1, values[i].toLongLong());
        else
            sqlite3_bind_text16(st, i + 1, values[i].toString().utf16(), int(values[i].toString().size() * 2),
                                SQLITE_TRANSIENT);
    }
    QStringList out, names;
    // The header line makes the comparison in rows cover the column names as well as the values.
    for (int i = 0; i < sqlite3_column_count(st); ++i)
        names << QString::fromUtf8(sqlite3_column_name(st, i));
    out << names.join(u'|');
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL:
                cols << QStringLiteral("NULL");
                break;
            case SQLITE_INTEGER:
                cols << QString::number(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT:
                // Doubles use QString::number's default format of six significant digits.
                cols << QString::number(sqlite3_column_double(st, i));
                break;
            default:
                // Text is read with its byte count, so a NUL inside it is kept.
                cols << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i));
            }
        }
        out << cols.join(u'|');
    }
    // Any step error replaces the whole output.
    if (rc != SQLITE_DONE)
        out = QStringList{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    sqlite3_finalize(st);
    return out;
}

// An expected list with one entry starting "error: " asks for an error whose text contains the
// rest of that entry.
void TstTranslator::rows_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QStringList>("expected"); // or one entry "error: <text in the message>"

    // '+' on values of each kind.
    QTest::newRow("+ text columns concatenate")
        << "SELECT RequestNum + HospNum FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'"
        << QStringList{"X1H1"};
    // 7 + 7 = 14 and 7 + 1.5 = 8.5 add, while 'Analyzer' + 7 concatenates to Analyzer7. tsql_add
    // decides this for each row.
    QTest::newRow("+ numbers add, text and number concatenate")
        << "SELECT InstrumentID + InstrumentID, InstrumentID + 1.5, InstrumentName + InstrumentID "
           "FROM Laboratory..tbLabInstrument"
        << QStringList{"14|8.5|Analyzer7"};
    // X3 has a NULL LastName, so both concatenations give NULL, and ISNULL gives '?' before '!' is
    // added.
    QTest::newRow("+ with NULL gives NULL")
        << "SELECT LastName + ', x', RequestNum + LastName, ISNULL(LastName, '?') + '!' "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
        << QStringList{"NULL|NULL|?!"};

    // Month/day/year literals compare as dates with the stored ISO text.
    QTest::newRow("a whole day with BETWEEN")
        << "SELECT RequestNum FROM Radiology..tbXRRequest WITH (NOLOCK) WHERE TransDate between "
           "'12/11/2026' AND '12/11/2026  23:59:59.99' ORDER BY RequestNum"
        << QStringList{"X2", "X3", "X4"};
    // '.99' reads as .990, so X4 at 23:59:59.990 is inside the day. X1 (.997 on the 10th) and X5
    // (midnight on the 12th) are outside, with the T form as with month/day/year.
    QTest::newRow("a whole day with BETWEEN, ISO with T")
        << "SELECT RequestNum FROM Radiology..tbXRRequest WITH (NOLOCK) WHERE TransDate between "
           "'2026-12-11T00:00:00' AND '2026-12-11T23:59:59.99' ORDER BY RequestNum"
        << QStringList{"X2", "X3", "X4"};
    // '12/11/2026 4:05 PM' is 16:05:00.000, so X3 at 16:05:09 and X4 qualify, and X5 at midnight
    // on the 12th fails the '<'.
    QTest::newRow("from a time on, before the next day")
        << "SELECT RequestNum FROM Radiology..tbXRRequest WHERE TransDate >= '12/11/2026 4:05 PM' "
           "AND TransDate < '12/12/2026' ORDER BY RequestNum"
        << QStringList{"X3", "X4"};
    // NUL and a control character survive in a literal and through REPLACE. The trailing '|' is
    // part of the value, not a column separator.
    QTest::newRow("NUL and control characters in a literal are kept")
        << QString("SELECT 'a") + QChar(0) + QChar(1) + "b' UNION ALL SELECT REPLACE('a" + QChar(0) + "b', 'b', 'c') + '|'"
        << QStringList{QString("a") + QChar(0) + QChar(1) + "b", QString("a") + QChar(0) + "c|"};
    // 'peñ%' matches X4's last name even though its first letter differs in case.
    QTest::newRow("literal with apostrophe untouched")
        << "SELECT HospNum FROM Radiology..tbXRRequest WHERE LastName = 'O''Brien' OR LastName LIKE 'peñ%'"
        << QStringList{"H1", "H4"};

    // [w-y] matches X whatever its case, and [^2-4] leaves out X2, X3 and X4, so X1 and X5 remain.
    // C[%] asks for a literal '%' after C and matches nothing.
    QTest::newRow("LIKE with character sets as the server reads them")
        << "SELECT RequestNum FROM Radiology..tbXRRequest WHERE RequestNum LIKE '[w-y][^2-4]%' "
           "OR RequestNum LIKE 'C[%]' ORDER BY RequestNum"
        << QStringList{"X1", "X5"};
    // Every request starts with X, so NOT LIKE '[X]%' holds for none. In 'X[1' the '[' has no ']'
    // and is matched as itself, which no request has, so the count is 0.
    QTest::newRow("NOT LIKE with a set, an unclosed bracket is a letter")
        << "SELECT COUNT(*) FROM Radiology..tbXRRequest WHERE RequestNum NOT LIKE '[X]%' OR RequestNum LIKE 'X[1'"
        << QStringList{"0"};

    // TOP: per compound part, or after the ORDER BY of a single select.
    QTest::newRow("TOP after ORDER BY")
        << "SELECT TOP 2 RequestNum FROM Radiology..tbXRRequest ORDER BY TransDate DESC"
        << QStringList{"X5", "X4"};
    // X4 and X5 pass RequestNum > 'X3', and TOP 1 keeps X4, the first in the table. C1 comes from
    // the other part, and the outer ORDER BY sorts the two rows by TransDate.
    QTest::newRow("TOP in each compound part, ORDER BY over all")
        << "SELECT TOP 1 RequestNum, TransDate FROM Radiology..tbXRRequest WHERE RequestNum > 'X3' "
           "UNION ALL SELECT TOP 1 RequestNum, TransDate FROM Radiology..tbCTRequest WHERE RequestNum = 'C1' "
           "ORDER BY TransDate DESC"
        << QStringList{"X4|2026-12-11 23:59:59.990", "C1|2026-12-09 08:00:00.000"};
    // TOP 2 with no ORDER BY keeps X1 and X2, the first two rows inserted. With C1 and C2 the
    // derived table has four rows, sorted outside.
    QTest::newRow("parenthesized parts in a derived table")
        << "SELECT * FROM (( SELECT TOP 2 RequestNum FROM Radiology..tbXRRequest WITH (NOLOCK) WHERE 1=1 ) "
           "UNION ALL ( SELECT RequestNum FROM Radiology..tbCTRequest WITH (NOLOCK) WHERE 1=1 )) AS Results "
           "ORDER BY RequestNum ASC"
        << QStringList{"C1", "C2", "X1", "X2"};
    // TOP 3 takes X1, X2 and X3 before the outer filter runs. X1's status X is filtered out, and
    // X3's NULL status falls to ELSE, giving P.
    QTest::newRow("TOP of a derived table before the outer filter")
        << "Select * from (select top 3 RequestNum, CASE WHEN StatusHl7 = 'X' THEN 'X' ELSE 'P' END As [Status] "
           "from RADIOLOGY..tbXRRequest A where 1=1 )x WHERE [Status] in( 'P','')"
        << QStringList{"X2|P", "X3|P"};

    // CONVERT styles on stored dates.
    QTest::newRow("style 100, one-digit day and hour")
        << "SELECT CONVERT(varchar, CONVERT(datetime, '1/5/2024 2:05 PM'), 100), "
           "convert(varchar, CONVERT(datetime, '12/11/2026 10:30'), 100)"
        << QStringList{"Jan  5 2024  2:05PM|Dec 11 2026 10:30AM"};
    // Style 100 writes midnight as 12:00AM and noon as 12:00PM.
    QTest::newRow("style 100 at midnight and noon")
        << "SELECT CONVERT(varchar, CONVERT(datetime, '3/15/1980'), 100), "
           "CONVERT(varchar, CONVERT(datetime, '3/15/1980 12:00'), 100)"
        << QStringList{"Mar 15 1980 12:00AM|Mar 15 1980 12:00PM"};
    // For X3 at 2026-12-11 16:05:09: styles 8 and 108 give 16:05:09, 12 gives yyMMdd 261211, 101
    // gives MM/dd/yyyy and 104 gives dd.MM.yyyy.
    QTest::newRow("styles 8, 12, 101, 104, 108")
        << "SELECT convert(varchar,TransDate,8), convert(varchar,TransDate,12), convert(varchar,TransDate,101), "
           "convert(varchar(10),TransDate,104), CONVERT(VARCHAR(10),TransDate,108) "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
        << QStringList{"16:05:09|261211|12/11/2026|11.12.2026|16:05:09"};
    // X3's .000 is dropped, and X4's .990 is kept.
    QTest::newRow("style 127 drops zero milliseconds")
        << "SELECT CONVERT(varchar(30), TransDate, 127) FROM Radiology..tbXRRequest "
           "WHERE RequestNum IN ('X3', 'X4') ORDER BY RequestNum"
        << QStringList{"2026-12-11T16:05:09", "2026-12-11T23:59:59.990"};
    // Style 127 cut to 10 characters gives 2026-12-11, or 20261211 without dashes. Style 108 gives
    // 16:05:09, or 160509 without colons. The request number X3 follows.
    QTest::newRow("the program's date stamp pieces")
        << "SELECT REPLACE(CONVERT(VARCHAR(10),TransDate,127),'-','') + "
           "REPLACE(CONVERT(VARCHAR(10),TransDate,108),':','') + RequestNum "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
        << QStringList{"20261211160509X3"};
    // With no style, a date takes style 0, and varchar(11) keeps 'Dec 11 2026'. CONVERT of X3's
    // NULL LastName stays NULL.
    QTest::newRow("no style on a date is style 0; NULL stays NULL")
        << "SELECT CAST(TransDate AS varchar(11)), CONVERT(varchar, LastName, 101) "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
        << QStringList{"Dec 11 2026|NULL"};
    // For X2: a style on a text is ignored, varchar(3) keeps the last name's first three letters,
    // and char(4) pads H2 with two spaces.
    QTest::newRow("texts: style ignored, length cut, char padded")
        << "SELECT CONVERT(varchar, LastName, 101), CONVERT(varchar(3), LastName), "
           "CAST(HospNum AS char(4)) + '|' FROM Radiology..tbXRRequest WHERE RequestNum = 'X2'"
        << QStringList{"Dela Cruz|Del|H2  |"};
    // The spaces around 42 are ignored, '' gives 0, and -2.9 is truncated toward zero to -2.
    QTest::newRow("to int")
        << "SELECT CONVERT(int, ' 42 '), CONVERT(int, ''), CAST(-2.9 AS int), CONVERT(int, 7)"
        << QStringList{"42|0|-2|7"};
    QTest::newRow("to int of a text that is no number")
        << "SELECT CONVERT(int, 'x1')" << QStringList{"error: converting the varchar value 'x1' to data type int"};
    // Missing seconds and milliseconds become zero, and date drops the time, the .5 second
    // included.
    QTest::newRow("to datetime and date")
        << "SELECT CONVERT(datetime, '2024-01-05 14:05'), CAST('1/5/2024 14:05:09.5' AS date)"
        << QStringList{"2024-01-05 14:05:00.000|2024-01-05 00:00:00.000"};
    QTest::newRow("to datetime of a text that is no date")
        << "SELECT CONVERT(datetime, 'soon')" << QStringList{"error: Conversion failed when converting date"};
    // LastName is wrapped in tsql_datetime, and a name that reads as no date fails the statement.
    QTest::newRow("a date column compared with a column that holds no date")
        << "SELECT RequestNum FROM Radiology..tbXRRequest WHERE TransDate > LastName"
        << QStringList{"error: Conversion failed when converting date"};
    // Text built with + and a CAST of a literal involve no date column, so the date-like text
    // comes back as written.
    QTest::newRow("a text column that looks like a date is a text")
        << "SELECT CONVERT(varchar(30), RequestNum + '2026-12-11 10:00:00.000'), "
           "CAST('2026-12-11 10:00:00.000' AS varchar(30)) FROM Radiology..tbXRRequest WHERE RequestNum = 'X2'"
        << QStringList{"X22026-12-11 10:00:00.000|2026-12-11 10:00:00.000"};

    // DATEADD.
    QTest::newRow("DATEADD day, hour, minute, second")
        << "SELECT DATEADD(d, -1, TransDate), DATEADD(hh, 8, TransDate), DATEADD(mi, -1, TransDate), "
           "DATEADD(ss, 1, TransDate) FROM Radiology..tbXRRequest WHERE RequestNum = 'X4'"
        << QStringList{"2026-12-10 23:59:59.990|2026-12-12 07:59:59.990|2026-12-11 23:58:59.990|"
                       "2026-12-12 00:00:00.990"};
    // Month and year steps stop at the last day of a shorter month. 31 Jan 2024 plus 1 month is 29
    // Feb 2024, 31 Mar 2023 minus 1 month is 28 Feb 2023, and 29 Feb 2024 plus 1 year is 28 Feb
    // 2025.
    QTest::newRow("DATEADD month and year stay in the month")
        << "SELECT DATEADD(month, 1, '1/31/2024'), DATEADD(mm, -1, '3/31/2023'), DATEADD(yyyy, 1, '2/29/2024'), "
           "DATEADD(year, -1, '12/11/2026 10:05')"
        << QStringList{"2024-02-29 00:00:00.000|2023-02-28 00:00:00.000|2025-02-28 00:00:00.000|"
                       "2025-12-11 10:05:00.000"};
    // DATEADD of NULL gives NULL.
    QTest::newRow("DATEADD with NULL") << "SELECT DATEADD(dd, 1, LastName) FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
                                       << QStringList{"NULL"};

    // Aggregates, grouping, DISTINCT.
    QTest::newRow("COUNT(*), COUNT(col) skips NULLs, COUNT(DISTINCT col)")
        << "SELECT COUNT(*), COUNT(LastName), COUNT(StatusHl7), COUNT(DISTINCT StatusHl7) FROM Radiology..tbXRRequest"
        << QStringList{"5|4|4|2"};
    // X2, X4 and X5 have '' (3 rows), X3 has NULL (shown as '?') and X1 has X. Sorting by n DESC
    // and then by s puts '?' before 'X'.
    QTest::newRow("GROUP BY with HAVING, ORDER BY ... DESC")
        << "SELECT ISNULL(StatusHl7, '?') AS s, COUNT(*) AS n FROM Radiology..tbXRRequest WITH (NOLOCK) "
           "GROUP BY StatusHl7 HAVING COUNT(*) >= 1 ORDER BY n DESC, s"
        << QStringList{"|3", "?|1", "X|1"};
    QTest::newRow("TOP of a grouped select")
        << "SELECT TOP 1 StatusHl7, COUNT(*) FROM Radiology..tbXRRequest GROUP BY StatusHl7 ORDER BY COUNT(*) DESC"
        << QStringList{"|3"};
    // Only the '' group has more than one row, so one row comes back, holding an empty text.
    QTest::newRow("HAVING leaves out groups")
        << "SELECT StatusHl7 FROM Radiology..tbXRRequest GROUP BY StatusHl7 HAVING COUNT(*) > 1"
        << QStringList{""};
    // The NULL LastName is skipped. TransDate compares by its stored text, so MIN is X1's moment
    // and MAX is X5's.
    QTest::newRow("MIN and MAX of dates and texts")
        << "SELECT MIN(TransDate), MAX(TransDate), MIN(LastName), MAX(LastName) FROM Radiology..tbXRRequest"
        << QStringList{"2026-12-10 23:59:59.997|2026-12-12 00:00:00.000|Dela Cruz|Smith"};
    // Over -7, 2, 2 and NULL: SUM is -3, and AVG is -3 / 3 = -1. AVG DISTINCT over -7 and 2 is
    // -2.5, truncated to -2.
    QTest::newRow("SUM and AVG of integers are integers, truncated toward zero")
        << "SELECT SUM(n), AVG(n), AVG(DISTINCT n) FROM (SELECT -7 AS n UNION ALL SELECT 2 UNION ALL SELECT 2 "
           "UNION ALL SELECT NULL) x"
        << QStringList{"-3|-1|-2"};
    // One decimal operand makes the average 3.0 / 2 = 1.5.
    QTest::newRow("AVG with a decimal is a decimal")
        << "SELECT AVG(n) FROM (SELECT 1 AS n UNION ALL SELECT 2.0) x" << QStringList{"1.5"};
    // With no rows, COUNT gives 0 and the other aggregates give NULL.
    QTest::newRow("aggregates of no rows")
        << "SELECT COUNT(*), SUM(InstrumentID), AVG(InstrumentID), MAX(InstrumentName) "
           "FROM Laboratory..tbLabInstrument WHERE 1 = 0"
        << QStringList{"0|NULL|NULL|NULL"};
    // The expected text is the server's own message.
    QTest::newRow("AVG of a text is an error")
        << "SELECT AVG(LastName) FROM Radiology..tbXRRequest"
        << QStringList{"error: Operand data type varchar is invalid for avg operator."};
    // DISTINCT keeps '' and NULL apart, and in descending order NULL comes last.
    QTest::newRow("DISTINCT, NULL last when descending")
        << "SELECT DISTINCT StatusHl7 FROM Radiology..tbXRRequest ORDER BY StatusHl7 DESC"
        << QStringList{"X", "", "NULL"};

    // COL_LENGTH: which objects a database has.
    QTest::newRow("COL_LENGTH of columns that are there and are not")
        << "SELECT COL_LENGTH('Radiology.dbo.tbXRRequest', 'lastname'), COL_LENGTH('Radiology..tbXRRequest', 'nothere'), "
           "COL_LENGTH('Radiology.dbo.tbNone', 'LastName'), COL_LENGTH('tbLabInstrument', 'InstrumentID'), "
           "COL_LENGTH('Laboratory..tbXRRequest', 'LastName'), COL_LENGTH('Pharmacy..tbXRRequest', 'LastName')"
        << QStringList{"-1|NULL|NULL|4|NULL|NULL"};

    // Text functions.
    QTest::newRow("REPLACE ignores case, CR LF escape")
        << "SELECT REPLACE('AbcABC', 'b', 'x'), replace('a' + char(13) + char(10) + 'b', char(13) + char(10), '\\X0D\\\\X0A\\')"
        << QStringList{"AxcAxC|a\\X0D\\\\X0A\\b"};
    // SUBSTRING counts from 1, and a start before 1 uses up length. (0, 3) covers positions 0 to
    // 2, giving 'ab'; (-1, 3) covers -1 to 1, giving 'a'; a start past the end gives ''.
    // Characters are counted, not bytes, so X4's last name with ñ fills exactly 4.
    QTest::newRow("SUBSTRING positions before the first character")
        << "SELECT SUBSTRING('abcdef', 0, 3), SUBSTRING('abc', -1, 3), SUBSTRING('abc', 2, 10), "
           "'[' + SUBSTRING('abc', 5, 1) + ']', SUBSTRING(LastName + '^x', 1, 4) "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X4'"
        << QStringList{"ab|a|bc|[]|Peña"};
    QTest::newRow("LTRIM, RTRIM, ISNULL")
        << "SELECT '[' + RTRIM(LTRIM('  a b  ')) + ']', ISNULL(NULL, 'x'), ISNULL(LastName, '') + '.' "
           "FROM Radiology..tbXRRequest WHERE RequestNum = 'X3'"
        << QStringList{"[a b]|x|."};
}

void TstTranslator::rows()
{
    QFETCH(QString, tsql);
    QFETCH(QStringList, expected);
    QString error;
    QStringList got;
    try {
        // run throws only when translation fails; execution errors come back in error.
        got = run(tsql, &error);
    } catch (const SqlError &e) {
        QFAIL(qPrintable(e.description()));
    }
    if (expected.size() == 1 && expected[0].startsWith(QLatin1String("error: "))) {
        // mid(7) drops the "error: " prefix.
        QVERIFY2(error.contains(expected[0].mid(7)), qPrintable(QStringLiteral("error: ") + error));
        return;
    }
    // On failure, the SQLite text the statement became is shown too.
    QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral(" in: ") + translateTsql(tsql).sql));
    QCOMPARE(got, expected);

    // Its shape's translation, with the values bound, gives the same columns and rows.
    if (const std::optional<hospitaldb::StatementTemplate> shaped = hospitaldb::translateTemplate(tsql)) {
        // The values taken from the statement's shape must fit the template made from the same
        // text.
        const std::optional<QVariantList> values = hospitaldb::templateValues(*shaped, hospitaldb::shapeOf(tsql));
        QVERIFY(values);
        // Both forms run through runSqlite, so the template with its bound values and the plain
        // translation must give the same column names and rows.
        QCOMPARE(runSqlite(shaped->sql, *values), runSqlite(translateTsql(tsql).sql, {}));
    }
}

// The program reads columns by the names the statements give them.
void TstTranslator::columnNames()
{
    // Covers each way a select column gets its name: 'Total = ...', a literal with a bracketed
    // alias, a string alias, and a bare column keeping its own name.
    QSqlQuery q(m_db);
    QVERIFY(q.exec(translateTsql(
        "SELECT Total = 1 + 2, 'x' [Patient Name], RequestNum AS 'Req', LastName FROM "
        "Radiology..tbXRRequest WHERE RequestNum = 'X1'").sql));
    QVERIFY(q.next());
    const QSqlRecord r = q.record();
    QCOMPARE(r.count(), 4);
    QCOMPARE(r.fieldName(0), QStringLiteral("Total"));
    QCOMPARE(r.fieldName(1), QStringLiteral("Patient Name"));
    QCOMPARE(r.fieldName(2), QStringLiteral("Req"));
    QCOMPARE(r.fieldName(3), QStringLiteral("LastName"));
    QCOMPARE(q.value(0).toInt(), 3);
}

void TstTranslator::getdateIsLocalTimeInStoredForm()
{
    // The window runs from 1 ms before the call to 1 ms after it. The value must be in the stored
    // form yyyy-MM-dd HH:mm:ss.zzz and, read as local time, fall inside the window.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const QStringList got = run(QStringLiteral("Select getdate() as ServerDateTime"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    QCOMPARE(got.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                 .match(got[0])
                 .hasMatch(),
             qPrintable(got[0]));
    const QDateTime now = QDateTime::fromString(got[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY(now >= before && now <= after);
}

// A bracketed name becomes a double-quoted one; one that names no column must fail rather than
// read as a text.
void TstTranslator::quotedNameOfNoColumnIsAnError()
{
    QString error;
    const QStringList got = run(QStringLiteral("SELECT [RequestNumber] FROM Radiology..tbXRRequest"), &error);
    QVERIFY(got.isEmpty());
    // The error must be SQLite's "no such column".
    QVERIFY2(error.contains(QLatin1String("no such column")), qPrintable(error));
}

void TstTranslator::updateStoresMonthDayYearAsIso()
{
    QString error;
    // The doubled apostrophe in the LastName literal finds X1, and the SET literal is stored as
    // ISO text.
    run(QStringLiteral("UPDATE Radiology..tbXRRequest \r\nSET TransDate = '01/05/2024 14:05:09' "
                       "WHERE HospNum = 'H1' and LastName = 'O''Brien'"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(run(QStringLiteral("SELECT TransDate FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'")),
             QStringList{"2024-01-05 14:05:09.000"});
    // '1/6/2024' is compared as the date 2024-01-06, so X1's 2024-01-05 is deleted. Compared as
    // text, '2024-...' sorts after '1/6/2024' and nothing would be deleted.
    run(QStringLiteral("DELETE Radiology..tbXRRequest WHERE TransDate < '1/6/2024'"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(run(QStringLiteral("SELECT RequestNum FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'")),
             QStringList{});
}

// A text that is no date where the server reads one fails the statement, as the server fails it.
void TstTranslator::noDateWhereADateIsRead()
{
    // Three places where a date is read: a comparison, an UPDATE's SET and an INSERT's VALUES.
    // 'yesterday' reads as no date, 13 is no month, and the year 1700 is refused. Each fails
    // inside translateTsql, before anything runs.
    for (const char *tsql : {"SELECT a FROM t WHERE TransDate >= 'yesterday'",
                             "UPDATE t SET ExamDate = '13/1/2026'",
                             "INSERT INTO t (RequestNum, VerifyDate) VALUES ('1', '1/5/1700')"}) {
        try {
            translateTsql(QString::fromLatin1(tsql));
            QFAIL(tsql);
        } catch (const SqlError &e) {
            QCOMPARE(e.description(), QStringLiteral("Conversion failed when converting date and/or time from character "
                                                     "string."));
        }
    }
}

// Dates written in any of the forms the server reads are stored in one form, so that a month's
// half-open range holds its first moment and not the next month's; a date-like text in another
// column stays as written.
void TstTranslator::datesCompareAsDatesAtRangeBounds()
{
    // Created with false, so the table holds only the rows inserted here.
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    hospitaldb::Hospital h(dir.path());
    // Six forms of a few moments. R3 is 11:59:59 PM on 31 March and R4 the last millisecond of
    // March. R5 and R6 are both 1 April midnight, R7 is the last millisecond of February, and R8
    // has no date. RoomID gets a date-like text in a column that is not a date column.
    const QList<std::pair<QString, QString>> results = {
        {"R1", "'2019-03-01 00:00:00'"}, {"R2", "'2019-03-01T00:00:00.000'"}, {"R3", "'3/31/2019 11:59:59 PM'"},
        {"R4", "'2019-03-31 23:59:59.999'"}, {"R5", "'20190401'"}, {"R6", "'Apr  1 2019 12:00AM'"},
        {"R7", "'2019-02-28T23:59:59.999'"}, {"R8", "NULL"}};
    for (const auto &[request, date] : results)
        h.run(QStringLiteral("INSERT INTO Radiology..tbXRResult (RequestNum, ResultDate, RoomID) VALUES ('") + request
              + QStringLiteral("', ") + date + QStringLiteral(", '1/2/2020')"));
    auto listed = [&](const QString &where) {
        QStringList got;
        for (const QVariantList &r : h.run(QStringLiteral("SELECT RequestNum FROM Radiology..tbXRResult WITH (NOLOCK) "
                                                           "WHERE ") + where + QStringLiteral(" ORDER BY RequestNum")).rows)
            got << r[0].toString();
        return got;
    };
    // The half-open March range holds R1 to R4 and not R5 or R6. R8's NULL matches no comparison.
    QCOMPARE(listed("ResultDate >= '2019-03-01T00:00:00' AND ResultDate < '2019-04-01T00:00:00'"),
             (QStringList{"R1", "R2", "R3", "R4"}));
    QCOMPARE(listed("ResultDate >= '3/1/2019' AND ResultDate < '4/1/2019'"), (QStringList{"R1", "R2", "R3", "R4"}));
    // '2019-04-01' reads as midnight, equal to both R5 and R6.
    QCOMPARE(listed("ResultDate = '2019-04-01'"), (QStringList{"R5", "R6"}));
    // From the last millisecond of February to 1 March midnight gives R7, R1 and R2.
    QCOMPARE(listed("ResultDate BETWEEN '2019-02-28T23:59:59.999' AND '3/1/2019'"), (QStringList{"R1", "R2", "R7"}));
    // R3's PM time is stored as 23:59:59.000, and RoomID's text is unchanged.
    QCOMPARE(h.run("SELECT ResultDate, RoomID FROM Radiology..tbXRResult WHERE RequestNum = 'R3'").rows.value(0),
             (QVariantList{"2019-03-31 23:59:59.000", "1/2/2020"}));
    // Copying one date column to another keeps the stored form. The T text written to RoomID stays
    // as written.
    h.run("UPDATE Radiology..tbXRResult SET ExamDate = ResultDate, RoomID = '2019-03-01T00:00:00' WHERE RequestNum = 'R5'");
    QCOMPARE(h.run("SELECT ExamDate, RoomID FROM Radiology..tbXRResult WHERE RequestNum = 'R5'").rows.value(0),
             (QVariantList{"2019-04-01 00:00:00.000", "2019-03-01T00:00:00"}));
}

// A hospital whose dates were written before they had one stored form gets it when it is first
// opened, once; a text that reads as no date stays.
void TstTranslator::storedDatesOfAnEarlierHospitalTakeTheStoredForm()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    {
        // exec writes SQLite text with no conversion, so the rows keep their old forms.
        // user_version 0 on Radiology marks that database as not yet converted.
        hospitaldb::Hospital h(dir.path());
        h.exec("INSERT INTO Radiology.tbXRResult (RequestNum, ResultDate, VerifyDate, RoomID) VALUES "
               "('R1', '2019-03-01 00:00:00', '3/1/2019 1:05 PM', '1/2/2020'), ('R2', 'soon', '', '')");
        h.exec("PRAGMA Radiology.user_version = 0");
    }
    // Reopening converts the dates: 'yyyy-MM-dd HH:mm:ss' gains .000 and '3/1/2019 1:05 PM'
    // becomes 13:05. 'soon' and '' read as no date and stay, and RoomID is not a date column.
    hospitaldb::Hospital h(dir.path());
    QCOMPARE(h.query("SELECT ResultDate, VerifyDate, RoomID FROM Radiology.tbXRResult ORDER BY RequestNum").rows,
             (QList<QVariantList>{{"2019-03-01 00:00:00.000", "2019-03-01 13:05:00.000", "1/2/2020"}, {"soon", "", ""}}));
    // After opening, every hospital database carries user_version 1.
    for (const QString &database : hospitaldb::Hospital::databaseNames())
        QCOMPARE(h.query("PRAGMA " + database + ".user_version").rows.value(0).value(0).toInt(), 1);
}

// The translator knows the date columns by name; the schema declares them DATETIME.
void TstTranslator::dateColumnsAreTheSchemasDatetimeColumns()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    hospitaldb::Hospital h(dir.path());
    QSet<QString> declared;
    for (const QString &database : hospitaldb::Hospital::databaseNames()) {
        for (const QVariantList &t : h.query("SELECT name FROM " + database + ".sqlite_master WHERE type = 'table'").rows) {
            for (const QVariantList &c : h.query("SELECT name, type FROM pragma_table_info(?, ?)", {t[0], database}).rows) {
                const QString column = c[0].toString();
                const bool datetime = c[1].toString().compare("DATETIME", Qt::CaseInsensitive) == 0;
                if (datetime)
                    declared.insert(column.toLower());
                // A column is declared DATETIME exactly when isDateColumn reports it as a date
                // column.
                QVERIFY2(datetime == hospitaldb::tsqldates::isDateColumn(column),
                         qPrintable(database + ".." + t[0].toString() + "." + column));
            }
        }
    }
    // The lowered declared names must equal dateColumns(), so that set names no column the schema
    // lacks.
    QCOMPARE(declared, hospitaldb::tsqldates::dateColumns());
}

// Statements of one shape share one translation; the shapes kept are the most recent ones only.
void TstTranslator::translationCacheIsBounded()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    hospitaldb::Hospital h(dir.path());
    // More statements than the cache holds.
    const int n = hospitaldb::Hospital::kTranslationCacheSize + 500;
    // These differ only in values, a number and a text with an apostrophe, so all of them share
    // one shape.
    for (int i = 0; i < n; ++i)
        QCOMPARE(h.run(QStringLiteral("SELECT %1 AS v, '%1''s' AS t").arg(i)).rows.value(0),
                 (QVariantList{qlonglong(i), QString::number(i) + QStringLiteral("'s")}));
    // One shape is kept, and no translation is kept for it.
    QCOMPARE(h.shapeCacheSize(), 1);
    QCOMPARE(h.translationCacheSize(), 0);
    // The aliases v0, v1, ... are part of the shape, so each statement here has a shape of its
    // own.
    for (int i = 0; i < n; ++i)
        h.run(QStringLiteral("SELECT %1 AS v%1").arg(i));
    // The shape cache stops at its size instead of growing with n.
    QCOMPARE(h.shapeCacheSize(), hospitaldb::Hospital::kTranslationCacheSize);
    // The most recent shape still gives its own value.
    QCOMPARE(h.run(QStringLiteral("SELECT %1 AS v%1").arg(n - 1)).rows.value(0).value(0).toInt(), n - 1);
}

// A statement run after another of its shape gives what it gives alone, where its translation
// would depend on its values too.
void TstTranslator::statementsOfOneShapeGiveTheirOwnRows_data()
{
    // Each row pairs two statements of one shape whose values call for different translations.
    // 'first' leaves its translation cached before 'then' runs.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    const QString select = QStringLiteral("SELECT RequestNum FROM Radiology..tbXRRequest WHERE ");
    // A character set in a LIKE pattern needs a translation of its own.
    QTest::newRow("a LIKE pattern, then one with a character set")
        << select + "RequestNum LIKE 'X%' ORDER BY RequestNum" << select + "RequestNum LIKE '[X]2%' ORDER BY RequestNum";
    QTest::newRow("a date in one form, then in another")
        << select + "TransDate > '2026-12-11 00:00:00.000'" << select + "TransDate > '12/11/2026 12:00'";
    // The second holds a text that reads as no date, so it must fail as the plain hospital fails
    // it.
    QTest::newRow("a date, then a text that is no date")
        << select + "TransDate > '2026-12-11'" << select + "TransDate > 'soon'";
    QTest::newRow("a date read by BETWEEN and IN")
        << select + "TransDate BETWEEN '2026-12-10' AND '2026-12-12' OR TransDate IN ('2026-12-09', '12/13/2026')"
        << select + "TransDate BETWEEN '12/11/2026' AND '12/11/2026 23:59' OR TransDate IN ('12/10/2026 23:59:59.997', '2026')";
    // The first updates no row. The second changes X2 and stores a doubled apostrophe.
    QTest::newRow("a date stored, then another form")
        << "UPDATE Radiology..tbXRRequest SET TransDate = '2026-12-01', HospNum = 'H9' WHERE RequestNum = 'none'"
        << "UPDATE Radiology..tbXRRequest SET TransDate = '12/13/2026 08:00', HospNum = 'H''9' WHERE RequestNum = 'X2'";
    QTest::newRow("a date inserted, then another form")
        << "INSERT INTO Radiology..tbXRRequest (RequestNum, TransDate, Quantity) VALUES ('X7', '2026-12-01', 3)"
        << "INSERT INTO Radiology..tbXRRequest (RequestNum, TransDate, Quantity) VALUES ('X8', 'Dec 2 2026 1:05PM', 4)";
    // The NUL in the second literal has to be written as char(0).
    QTest::newRow("a text, then one holding NUL")
        << "INSERT INTO Radiology..tbXRRequest (RequestNum, HospNum) VALUES ('X5', 'H5')"
        << QStringLiteral("INSERT INTO Radiology..tbXRRequest (RequestNum, HospNum) VALUES ('X6', 'H") + QChar(0) + "6')";
    // A different TOP number must change the row count.
    QTest::newRow("TOP, then another number")
        << "SELECT TOP 1 RequestNum FROM Radiology..tbXRRequest ORDER BY RequestNum"
        << "SELECT TOP 2 RequestNum FROM Radiology..tbXRRequest ORDER BY RequestNum";
    // An ORDER BY position names a column, not a value, so 1 and 2 sort differently.
    QTest::newRow("ORDER BY a position, then another")
        << "SELECT RequestNum, HospNum FROM Radiology..tbXRRequest ORDER BY 1"
        << "SELECT RequestNum, HospNum FROM Radiology..tbXRRequest ORDER BY 2 DESC";
    // The literal 'b' becomes the name of the column.
    QTest::newRow("a column named by its value, then another value")
        << select + "RequestNum = 'X1'" << "SELECT 'b', RequestNum FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'";
    // Each GROUP BY expression must match its select list with its own literal.
    QTest::newRow("GROUP BY a value, then another")
        << "SELECT HospNum + 'x', COUNT(*) AS n FROM Radiology..tbXRRequest GROUP BY HospNum + 'x'"
        << "SELECT HospNum + 'y', COUNT(*) AS n FROM Radiology..tbXRRequest GROUP BY HospNum + 'y'";
    // 1.0 and -2 are not whole positive numbers like 1 and 2.
    QTest::newRow("a whole number, then a fraction and a negative one")
        << select + "Quantity = 1 OR Quantity > 2" << select + "Quantity = 1.0 OR Quantity > -2 ORDER BY RequestNum";
    // The first is a text concatenation and the second an addition, though both have one shape.
    QTest::newRow("+ of a text, then of a number")
        << "SELECT RequestNum + '1' AS v FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'"
        << "SELECT Quantity + 1 AS v FROM Radiology..tbXRRequest WHERE RequestNum = 'X1'";
}

void TstTranslator::statementsOfOneShapeGiveTheirOwnRows()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    // The same hospital twice: one keeps translations by shape, the other translates every text.
    QTemporaryDir shapedDir, plainDir;
    hospitaldb::Hospital::create(shapedDir.path(), false);
    hospitaldb::Hospital::create(plainDir.path(), false);
    hospitaldb::Hospital shaped(shapedDir.path()), plain(plainDir.path());
    // With the cache off, plain translates each statement from its text alone.
    plain.setTranslationCacheEnabled(false);
    // Turns a result or an error into text lines: column names, rows affected, then each value
    // with its type name, so a text '1' and an integer 1 differ. Errors become lines too, so they
    // are compared as well.
    auto outcome = [](hospitaldb::Hospital &h, const QString &tsql) {
        try {
            const hospitaldb::ResultSet rs = h.run(tsql);
            QStringList out{rs.columns.join(u'|'), QString::number(rs.rowsAffected)};
            for (const QVariantList &row : rs.rows) {
                QStringList cols;
                for (const QVariant &v : row)
                    cols << (v.isNull() ? QStringLiteral("NULL") : v.toString() + u':' + QLatin1String(v.typeName()));
                out << cols.join(u'|');
            }
            return out;
        } catch (const SqlError &e) {
            return QStringList{QStringLiteral("error: ") + e.description()};
        }
    };
    // The same three rows go into both hospitals, and each insert must report the same outcome.
    for (const char *setup : {
             "INSERT INTO Radiology..tbXRRequest (RequestNum, HospNum, TransDate, Quantity) VALUES ('X1', 'H1', '2026-12-10 23:59:59.997', 1)",
             "INSERT INTO Radiology..tbXRRequest (RequestNum, HospNum, TransDate, Quantity) VALUES ('X2', 'O''Brien', '2026-12-11 16:05:09', 2)",
             "INSERT INTO Radiology..tbXRRequest (RequestNum, HospNum, TransDate, Quantity) VALUES ('X3', NULL, '12/13/2026', 3)"}) {
        QCOMPARE(outcome(shaped, QString::fromUtf8(setup)), outcome(plain, QString::fromUtf8(setup)));
    }
    // The first statement's outcome is not compared. It runs so that shaped has this shape cached
    // before 'then'.
    outcome(shaped, first);
    outcome(plain, first);
    QCOMPARE(outcome(shaped, then), outcome(plain, then));
    const QString all = QStringLiteral("SELECT RequestNum, HospNum, TransDate, Quantity FROM Radiology..tbXRRequest ORDER BY RequestNum");
    // The whole table is compared afterwards, so writes made by 'then' must match as well.
    QCOMPARE(outcome(shaped, all), outcome(plain, all));
}

RELAYON_CORE_TEST_MAIN(TstTranslator)
#include "tst_translator.moc"
