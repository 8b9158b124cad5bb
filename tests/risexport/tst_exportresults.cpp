// The "Export Results" engine on the demo hospital: the listing statement, the operator's
// dates, Stop, and the export file byte for byte with its skips, failures and boxes.

#include "ClientOptions.h"
#include "CommLog.h"
#include "ExportResults.h"
#include "risorders/OrdersFixture.h"
#include "ResultExportFile.h"
#include "SessionConnection.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

// Each test gets a fresh demo hospital behind a FailingConnection and a new engine from init; the
// engine's boxes, "Continue?" questions and opened files go to the three lists below rather than
// to windows, so the tests can compare them.
class TestExportResults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listingPart();
    void listingStatement_data();
    void listingStatement();
    void operatorDates_data();
    void operatorDates();
    void dateBoxWithoutADate();
    void afterDateInclusiveBeforeDateExclusive();
    void stopDuringTheListing();
    void failingListingIsTracedAndLeavesTheGridEmpty();
    void exportFileByteForByte();
    void missingReportIsLoggedAndTheLineWritten();
    void failingStepAsksToContinue_data();
    void failingStepAsksToContinue();
    void stopDuringTheExport();

private:
    // Runs the listing with the filter and waits for its end.
    void search();
    // Runs the export and waits for its end.
    void exportAll();
    // The demo results dated in January 2015, the rest left in the present.
    void prepareJanuary2015();

    std::unique_ptr<DemoHospital> m_h;
    // Wraps the hospital's database: the tests add table names to failOn to make the statements
    // that name them fail, and read sent for the statements that reached it.
    std::unique_ptr<FailingConnection> m_db;
    std::unique_ptr<ExportResults> m_engine;
    QStringList m_boxes;     // every box shown, in order
    QList<bool> m_answers;   // answers to "Continue?", in order (No when none is left)
    // Paths handed to the engine's openFile, in order.
    QStringList m_opened;
};

// Builds the hospital before the connection that wraps it and sets that connection as the
// session's before the engine exists. The program directory is removed and made again, so the
// directory listings in exportFileByteForByte and failingStepAsksToContinue see only the current
// test's export file.
void TestExportResults::init()
{
    m_h = std::make_unique<DemoHospital>();
    m_db = std::make_unique<FailingConnection>(m_h->db());
    setSessionConnectionOverride(m_db.get());
    ClientOptions::instance().setClient(0, false);
    loadRevenueTable(m_h->db(), false);
    m_engine = std::make_unique<ExportResults>();
    m_boxes.clear();
    m_answers.clear();
    m_opened.clear();
    m_engine->askContinue = [this](const QString &text) {
        m_boxes << text;
        // Answers are used up in order; once the list is empty every further box is answered No.
        return m_answers.isEmpty() ? false : m_answers.takeFirst();
    };
    m_engine->inform = [this](const QString &text) { m_boxes << text; };
    m_engine->openFile = [this](const QString &path) { m_opened << path; };
    gblStopProcessing = false;
    SetTraceEnabled(false);
    TraceModel::log().clear();
    TraceModel::error().clear();
    QDir(programDirectory()).removeRecursively();
    QDir().mkpath(programDirectory());
}

// Tears down in reverse: the engine first, then the session override before the connection it
// points at, then the hospital the connection was made from. The client options go back to the
// defaults because some tests switch VESK on.
void TestExportResults::cleanup()
{
    m_engine.reset();
    setSessionConnectionOverride(nullptr);
    m_db.reset();
    m_h.reset();
    ClientOptions::instance().setClient(0, false);
}

void TestExportResults::search()
{
    // The spy exists before Search, so a finish that is signalled early is still counted.
    QSignalSpy done(m_engine.get(), &ExportResults::searchFinished);
    m_engine->Search();
    // Right after Search the engine is still busy: the listing ends later, and the wait below is
    // for its single searchFinished.
    QVERIFY(m_engine->busy());
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
}

void TestExportResults::exportAll()
{
    QSignalSpy done(m_engine.get(), &ExportResults::exportFinished);
    m_engine->GetHL7Result();
    // The export gets twice the listing's timeout, since it runs a look-up for each listed row.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
}

// Prepares the listing for exportFileByteForByte. ExamDate is listed as convert(...,104), that is
// "dd.mm.yyyy" text, so ORDER BY ExamDate sorts by day first; giving each chosen result its own
// January day (03, 04, 05, 06) keeps their order the same on every run.
void TestExportResults::prepareJanuary2015()
{
    // Every result first into the present, then the chosen ones into January 2015, each with
    // its own exam day so that the listing's order is fixed.
    for (const char *table : {"tbXRResult", "tbULResult", "tbULWomensResultOB", "tbCTResult", "tbMRIResult",
                              "tbMammoResult", "tbNUCResult", "tbResultMaster"})
        m_h->execute(QStringLiteral("UPDATE RADIOLOGY..%1 SET ResultDate = GETDATE()").arg(table));
    // examDate and verifyDate are SQL literals pasted into the statement as they stand, so NULL is
    // written unquoted.
    const struct {
        const char *table, *request, *examDate, *verifyDate;
    } chosen[] = {
        {"tbXRResult", "10005", "'01/03/2015 09:00'", "'01/10/2015 11:30'"},
        {"tbXRResult", "10006", "'01/04/2015 09:00'", "'01/10/2015 11:30'"},
        {"tbCTResult", "30005", "'01/05/2015 09:00'", "NULL"},
        {"tbMammoResult", "50003", "'01/06/2015 09:00'", "NULL"},
        {"tbULWomensResultOB", "21004", "NULL", "NULL"},
    };
    // Every chosen row gets ResultDate 01/10/2015 10:00, inside the filter window below; the rows
    // moved to the present fall outside it.
    for (const auto &c : chosen)
        m_h->execute(QStringLiteral("UPDATE RADIOLOGY..%1 SET ResultDate = '01/10/2015 10:00', ExamDate = %2, "
                                    "VerifyDate = %3 WHERE RequestNum = '%4'")
                         .arg(QLatin1String(c.table), QLatin1String(c.examDate), QLatin1String(c.verifyDate),
                              QLatin1String(c.request)));
    // The women's-centre request has no date either: its line has no exam date at all.
    m_h->execute("UPDATE RADIOLOGY..tbOBULRequest SET TransDate = NULL WHERE RequestNum = '21004'");
    // A report with CR LF and quotation marks in both texts.
    m_h->execute(QStringLiteral("UPDATE RADIOLOGY..tbXRResult SET Interpretation = 'Both lung fields are \"clear\".\r\n"
                                "IMPRESSION: Normal chest.', InterpretationPureText = 'Lungs \"clear\".\r\nNormal.' "
                                "WHERE RequestNum = '10005'"));
    // A result without hospital number.
    m_h->execute("INSERT INTO RADIOLOGY..tbXRResult (RequestNum, HospNum, IDNum, ItemCode, ResultDate, ExamDate) "
                 "VALUES ('10099', '', '240199', '88', '01/10/2015 10:00', '01/08/2015 09:00')");
    // With top10 off no revenue's part is cut to ten rows. The window runs from 2015-01-01 up to,
    // but not including, 2015-02-01, so it lists the five chosen results plus the inserted 10099:
    // the six rows the test expects.
    m_engine->filter.top10 = false;
    m_engine->filter.AfterDate = QStringLiteral("2015-01-01");
    m_engine->filter.BeforeDate = QStringLiteral("2015-02-01");
}

// Checks one revenue's part of the statement character for character: top10 true gives "TOP 10",
// the apostrophe in HospNum "O'1" is doubled to 'O''1', and dates already in ISO form go straight
// into ResultDate >= and <.
void TestExportResults::listingPart()
{
    // Dereferenced without a check: XR must be in the revenue table that init loads.
    RevenueInfo xr = *FindRevenue("XR");
    ExportSearchFilter f;
    f.HospNum = "O'1";
    f.IDNum = "2";
    f.RefNum = "3";
    f.RequestNum = "4";
    f.SWFin = "Y";
    QCOMPARE(exportListingPart(xr, f, true, "2015-01-01T00:00:00", "2015-02-01T00:00:00"),
             QStringLiteral(
                 "( SELECT  TOP 10   'XR' AS REVENUEID, R.HospNum,R.IDNum,R.RequestNum,R.TransDate,R.ItemCode   "
                 ",RS.SWFin AS SWFin ,'tbXRRequest' AS RequestTableName,'XR' + R.ItemCode AS REVItemCode "
                 ",convert(varchar(10),R.TransDate,104) AS TransDateConv,R.RequestDoctorCode AS RequestDoctorCode"
                 ",RS.StudyUID,convert(varchar(10),R.ResultDate,104) AS ReportDate,R.RadCode AS RadCode"
                 ",'' AS Interpretation,'' AS InterpretationText,convert(varchar(10),R.ExamDate,104) AS ExamDate"
                 ",convert(varchar(10),R.ResultDate,104) AS ResultDate,convert(varchar(10),R.VerifyDate,104) AS VerifyDate"
                 ",convert(varchar(10),RS.TransDate,104) AS ExamDateReq,ResultDate AS SortbyDate"
                 ",'tbXRResult' AS ResultTableName  FROM       RADIOLOGY..tbXRResult AS R  WITH (NOLOCK)   "
                 "LEFT OUTER JOIN RADIOLOGY..tbXRRequest AS RS WITH (NOLOCK) ON RS.RequestNum = R.RequestNum    "
                 "WHERE 1=1  AND R.[HospNum]='O''1'  AND R.[IDNum]='2'  AND R.[RefNum]='3'  AND r.[RequestNum]='4' "
                 " AND [SWFin]='Y'  AND R.ResultDate >= '2015-01-01T00:00:00' AND R.ResultDate < '2015-02-01T00:00:00')"));
}

// parts is the number of SELECT parts (UNION ALL count plus one); studyUids is how many of them
// select RS.StudyUID rather than ''. With VESK and no top 10, 11 parts are built, 8 with the study
// UID and 3 with ''. The unknown revenue "ZZ" builds no part at all.
void TestExportResults::listingStatement_data()
{
    QTest::addColumn<bool>("top10");
    QTest::addColumn<bool>("vesk");
    QTest::addColumn<QString>("revenue");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("studyUids");
    // Nine demo revenues; the women's centre and mammography never select the study UID, and
    // with VESK the MRI annex row (tbMRIRequest1) is added, which does not either.
    QTest::newRow("defaults") << true << false << "" << 10 << 0;
    QTest::newRow("no top 10, VESK") << false << true << "" << 11 << 8;
    QTest::newRow("one revenue") << true << true << "CT" << 1 << 1;
    QTest::newRow("no revenue matches") << true << false << "ZZ" << 0 << 0;
}

void TestExportResults::listingStatement()
{
    QFETCH(bool, top10);
    QFETCH(bool, vesk);
    QFETCH(QString, revenue);
    QFETCH(int, parts);
    QFETCH(int, studyUids);
    ClientOptions::instance().setClient(0, vesk);
    loadRevenueTable(m_h->db(), vesk);
    m_engine->filter.top10 = top10;
    m_engine->filter.RevenueID = revenue;
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    const QString sql = m_engine->lastStatement();
    // No part means no statement and nothing listed; the checks on the statement's shape below
    // would not apply.
    if (parts == 0) {
        QVERIFY(sql.isEmpty());
        QCOMPARE(m_engine->listedCount(), 0);
        return;
    }
    // The parts are wrapped as SELECT * FROM (( ... )) AS Results and ordered by the converted
    // exam date.
    QVERIFY(sql.startsWith("SELECT * FROM (( SELECT "));
    QVERIFY(sql.endsWith(")) AS Results ORDER BY ExamDate ASC "));
    QCOMPARE(sql.count(" UNION ALL "), parts - 1);
    // The two trailing spaces match the spacing that follows TOP 10 in each part's text, as the
    // listingPart test shows.
    QCOMPARE(sql.count(" TOP 10  "), top10 ? parts : 0);
    QCOMPARE(sql.count(",RS.StudyUID,"), studyUids);
    // Every part selects the study UID one way or the other, so the two counts add up to parts.
    QCOMPARE(sql.count(",'' AS StudyUID,"), parts - studyUids);
    // The column names are the aliases of one part, in the order listingPart shows them.
    QCOMPARE(m_engine->columns(),
             (QStringList{"REVENUEID", "HospNum", "IDNum", "RequestNum", "TransDate", "ItemCode", "SWFin",
                          "RequestTableName", "REVItemCode", "TransDateConv", "RequestDoctorCode", "StudyUID",
                          "ReportDate", "RadCode", "Interpretation", "InterpretationText", "ExamDate", "ResultDate",
                          "VerifyDate", "ExamDateReq", "SortbyDate", "ResultTableName"}));
    QVERIFY(m_engine->listedCount() > 0);
    QVERIFY(TraceModel::log().lines().isEmpty());
}

// The date boxes in the forms the window shows them (month/day/year, the window's own
// "1/1/2015") and ISO, whatever the system's locale; its long format is no date here.
void TestExportResults::operatorDates_data()
{
    // An empty sql marks text that Search must refuse; otherwise it is the ISO text expected in
    // the statement.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql"); // empty: refused
    QTest::newRow("the window's default") << "1/1/2015" << "2015-01-01T00:00:00";
    QTest::newRow("month/day/year") << "12/1/2026" << "2026-12-01T00:00:00";
    QTest::newRow("two-digit month and day") << "12/01/2026" << "2026-12-01T00:00:00";
    QTest::newRow("ISO date") << " 2015-02-01 " << "2015-02-01T00:00:00";
    QTest::newRow("ISO date and time") << "2015-02-01T13:45:10" << "2015-02-01T13:45:10";
    // Computed at run time from the system's locale, so the refusal holds whatever that locale is.
    QTest::newRow("the system's long format")
        << QLocale::system().toString(QDate(2015, 2, 1), QLocale::LongFormat) << "";
    QTest::newRow("month name") << "Dec 1 2026" << "";
    QTest::newRow("no such day") << "2015-02-30" << "";
    // The quotation mark must not reach the SQL: the whole text is refused as a date.
    QTest::newRow("an injection") << "1/1/2015' OR 1=1 --" << "";
}

void TestExportResults::operatorDates()
{
    QFETCH(QString, text);
    QFETCH(QString, sql);
    m_engine->filter.AfterDate = text;
    m_engine->filter.BeforeDate.clear();
    // A refused date: Search returns without becoming busy, shows exactly the refusal box, and
    // sends no statement to the connection.
    if (sql.isEmpty()) {
        m_engine->Search();
        QVERIFY(!m_engine->busy());
        QCOMPARE(m_boxes, QStringList{operatorDateRefusal("After Date", text)});
        QVERIFY(m_db->sent.isEmpty());
        return;
    }
    search();
    QVERIFY(m_boxes.isEmpty());
    // Only AfterDate is set, so the clause must close the part directly after the date.
    QVERIFY2(m_engine->lastStatement().contains(" AND R.ResultDate >= '" + sql + "')"),
             qPrintable(m_engine->lastStatement()));
}

// A refused search empties the listing and its count: "Generate HL7 Result All" cannot export
// the rows of an earlier search.
void TestExportResults::dateBoxWithoutADate()
{
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    QVERIFY(m_engine->listedCount() > 0);
    QSignalSpy started(m_engine.get(), &ExportResults::searchStarted);
    QSignalSpy finished(m_engine.get(), &ExportResults::searchFinished);
    // Cleared so the checks below see only what the refused search and the export send.
    m_db->sent.clear();
    m_engine->filter.AfterDate = "2015-01-01";
    m_engine->filter.BeforeDate = "31.02.2015x";
    m_engine->Search();
    // The refusal ends the search without starting it: no searchStarted, one searchFinished.
    QCOMPARE(started.size(), 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!m_engine->busy());
    QCOMPARE(m_boxes, QStringList{"Before Date \"31.02.2015x\" is not a date. Type it as month/day/year (12/1/2026) or "
                                  "year-month-day (2026-12-01). Nothing was searched."});
    QVERIFY(m_db->sent.isEmpty());
    QCOMPARE(m_engine->listedCount(), 0);
    QVERIFY(m_engine->columns().isEmpty());

    // Exporting after the refusal sends no statement and writes a file that holds only the header
    // line and CR LF.
    exportAll();
    QVERIFY(m_db->sent.isEmpty());
    QFile file(m_engine->lastFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (exportHeaderLine() + "\r\n").toLatin1());
}

// 10005 is dated 01/01/2015 and 10006 02/01/2015 (month/day/year); with After 2015-01-01 and
// Before 2015-02-01 only 10005 is listed. rows()[0][3] is the RequestNum column.
void TestExportResults::afterDateInclusiveBeforeDateExclusive()
{
    m_h->execute("UPDATE RADIOLOGY..tbXRResult SET ResultDate = '01/01/2015' WHERE RequestNum = '10005'");
    m_h->execute("UPDATE RADIOLOGY..tbXRResult SET ResultDate = '02/01/2015' WHERE RequestNum = '10006'");
    m_engine->filter.RevenueID = "XR";
    m_engine->filter.AfterDate = "2015-01-01";
    m_engine->filter.BeforeDate = "2015-02-01";
    search();
    QCOMPARE(m_engine->listedCount(), 1);
    QCOMPARE(m_engine->rows()[0][3], QStringLiteral("10005"));
}

// With tracing on, each trace line emits changed; the first trace line comes after the first
// revenue's part and stops the listing there, yet the statement built so far still runs.
void TestExportResults::stopDuringTheListing()
{
    // Stop after the first revenue's part: the statement is built from that part and run.
    SetTraceEnabled(true);
    connect(&TraceModel::log(), &TraceModel::changed, m_engine.get(), &ExportResults::Stop);
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    // Disconnected so that later trace lines in this test do not call Stop.
    disconnect(&TraceModel::log(), &TraceModel::changed, m_engine.get(), &ExportResults::Stop);
    QCOMPARE(m_engine->lastStatement().count(" UNION ALL "), 0);
    QVERIFY(m_engine->lastStatement().contains("RADIOLOGY..tbXRResult"));
    QCOMPARE(m_engine->rows().size(), 2); // the two demo X-ray results
}

void TestExportResults::failingListingIsTracedAndLeavesTheGridEmpty()
{
    // The listing is one statement naming every revenue's table, so a failing CT part fails the
    // whole listing.
    m_db->failOn << "tbCTResult";
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    QCOMPARE(m_engine->listedCount(), 0);
    QVERIFY(m_engine->columns().isEmpty());
    QVERIFY(traced("Search Invalid object name " + m_engine->lastStatement()));
    QVERIFY(!m_engine->busy());
}

// Runs with VESK, the revenue table that matches it, and the January 2015 data. Six rows are
// listed; the file holds four data lines, and 10006 is among the rows left out (traced as
// skipped).
void TestExportResults::exportFileByteForByte()
{
    ClientOptions::instance().setClient(0, true);
    loadRevenueTable(m_h->db(), true);
    prepareJanuary2015();
    search();
    QCOMPARE(m_engine->listedCount(), 6);
    exportAll();

    const QString path = m_engine->lastFile();
    // The name is checked only for its pattern of digit groups.
    QVERIFY(QRegularExpression("/RESULTS \\d\\d \\d\\d \\d{4} \\d\\d \\d\\d \\.txt$").match(path).hasMatch());
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(programDirectory()).absolutePath());
    // The written file is opened once, and "Done." is the only box.
    QCOMPARE(m_opened, QStringList{path});
    QCOMPARE(m_boxes, QStringList{"Done."});
    QVERIFY(traced("Skipping 10006"));
    QVERIFY(TraceModel::error().lines().isEmpty());
    // Nothing but the file is left in the program's directory.
    QCOMPARE(QDir(programDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Fields are separated by "|". Texts are quoted, dates are dd.mm.yyyy without quotes, and
    // quotation marks and CR LF inside reports become \X22 and \X0D\X0A. Every line ends with CR
    // LF, and only the header line has a "|" before it.
    const QByteArray expected =
        "\"Patient ID\"|\"Sex\"|\"Lastname\"|\"Firstname\"|\"Date of Birth\"|\"Street\"|\"Post Code\"|\"Phone\"|"
        "\"Mobile No\"|\"Exam ID\"|\"Exam Name\"|\"Exam Date\"|\"Referrer\"|\"Study UID\"|\"Accession No\"|"
        "\"Report ID\"|\"Report Date\"|\"Radiologist\"|\"Interpretation(RTF)\"|\"Interpretaion(TEXT)\"|\r\n"
        // Women's centre: no exam date anywhere, no stored sex, no study UID for its request table.
        "\"100222\"|\"U\"|\"ESPIRITU\"|\"AMELIA SORIANO\"|15.08.1992|\"11 TANDANG SORA AVE. TANDANG SORA METRO MANILA\"|"
        "1116|\"NONE\"|\"09351230011\"|WC20|\"PELVIC ULTRASOUND\"||\"GUTIERREZ, CARMELA\"||21004|21004|10.01.2015|"
        "\"SANTIAGO, ROBERTO LIM\"|\"{\\rtf1\\ansi A 6 x 5 cm mass is seen in the right lower quadrant.\\par "
        "IMPRESSION: Abdominal mass.}\"|\"\"\r\n"
        // X-ray: nine-digit telephone with dashes becomes NONE; the report escaped.
        "\"100202\"|\"M\"|\"DELA CRUZ\"|\"JUAN BAUTISTA\"|02.11.1950|\"45 RIZAL AVE. POBLACION METRO MANILA\"|1630|"
        "\"NONE\"|\"09185550101\"|XR89|\"CHEST PA AND LATERAL\"|03.01.2015|\"MERCADO, ELISA CRUZ\"|1.2.840.99999.1.5|"
        "10005|10005|10.01.2015|\"SANTIAGO, ROBERTO LIM\"|"
        "\"Both lung fields are \\X22clear\\X22.\\X0D\\X0AIMPRESSION: Normal chest.\"|"
        "\"Lungs \\X22clear\\X22.\\X0D\\X0ANormal.\"\r\n"
        // CT: an apostrophe in the name; the report date falls back to the result date.
        "\"100203\"|\"M\"|\"O'BRIEN\"|\"PATRICK MURPHY\"|21.07.1972|\"7 ACACIA LANE BEL-AIR METRO MANILA\"|1209|"
        "\"NONE\"|\"09274441212\"|CT30|\"CT BRAIN PLAIN\"|05.01.2015|\"DIZON, RAFAEL TAN\"|1.2.840.99999.1.21|"
        "30005|30005|10.01.2015|\"SANTIAGO, ROBERTO LIM\"|"
        "\"Both lung fields are clear.\\X0D\\X0AThe heart is not enlarged.\\X0D\\X0AIMPRESSION: Normal chest.\"|"
        "\"Both lung fields are clear.\\X0D\\X0AThe heart is not enlarged.\\X0D\\X0AIMPRESSION: Normal chest.\"\r\n"
        // Mammography, a walk-in patient: RTF in the text column is emptied.
        "\"T000308\"|\"F\"|\"SY\"|\"KAREN ONG\"|12.06.1986|\"18 T. ALONZO ST. STA. CRUZ MANILA\"|1003|\"NONE\"|"
        "\"09420008888\"|MM51|\"MAMMOGRAPHY UNILATERAL\"|06.01.2015|\"GUTIERREZ, CARMELA\"||50003|50003|10.01.2015|"
        "\"SANTIAGO, ROBERTO LIM\"|\"{\\rtf1\\ansi A 6 x 5 cm mass is seen in the right lower quadrant.\\par "
        "IMPRESSION: Abdominal mass.}\"|\"\"\r\n";
    const QByteArray actual = f.readAll();
    // On a mismatch the lines are compared one by one, so the failure names the first line that
    // differs.
    if (actual != expected) {
        const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
        for (int i = 0; i < std::max(a.size(), e.size()); ++i)
            QCOMPARE(a.value(i), e.value(i));
    }
    QCOMPARE(actual, expected);
}

// The CT result is deleted after the listing, so the export's interpretation look-up finds
// nothing: the error is traced, and the line is still written with both report columns as "".
void TestExportResults::missingReportIsLoggedAndTheLineWritten()
{
    m_engine->filter.RevenueID = "CT";
    m_engine->filter.HospNum = "100203";
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    QCOMPARE(m_engine->listedCount(), 1);
    m_h->execute("DELETE RADIOLOGY..tbCTResult WHERE RequestNum = '30005'");
    exportAll();
    bool logged = false;
    for (const QString &line : TraceModel::error().lines())
        logged = logged || line.endsWith("Cannot load interpretation for 30005 on tbCTResult");
    QVERIFY(logged);
    QFile f(m_engine->lastFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Split on LF, the file gives three pieces: the header, the one line, and the empty text after
    // the last LF.
    QCOMPARE(lines.size(), 3); // header, the line, and the end
    QVERIFY(lines[1].startsWith("\"100203\"|\"M\"|\"O'BRIEN\"|"));
    QVERIFY(lines[1].endsWith("|\"SANTIAGO, ROBERTO LIM\"|\"\"|\"\"\r"));
}

void TestExportResults::failingStepAsksToContinue_data()
{
    // answers are fed to the "Continue?" boxes in order; boxes is how many such boxes appear;
    // written says whether the export file exists and "Done." is shown.
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("written");
    // Two rows, each with a referrer and a radiologist: four failing look-ups.
    QTest::newRow("Yes to every box") << QList<bool>{true, true, true, true} << 4 << true;
    // No at the first box ends the export: one box, no file, no "Done.".
    QTest::newRow("No at the first box") << QList<bool>{false} << 1 << false;
}

void TestExportResults::failingStepAsksToContinue()
{
    QFETCH(QList<bool>, answers);
    QFETCH(int, boxes);
    QFETCH(bool, written);
    m_engine->filter.RevenueID = "XR";
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    QCOMPARE(m_engine->listedCount(), 2);
    // Set after the listing, so the listing succeeds and only the export's look-ups in tbCoDoctor
    // fail.
    m_db->failOn << "tbCoDoctor";
    m_answers = answers;
    // Every box comes between two units: no statement was sent since the failing one.
    bool boxAfterTheFailingStatement = true;
    // Replaces init's handler so that each box also checks that the last statement sent was the
    // failing one; it captures a local by reference, which lives until exportAll returns.
    m_engine->askContinue = [&](const QString &text) {
        m_boxes << text;
        boxAfterTheFailingStatement = boxAfterTheFailingStatement && m_db->sent.last().contains("tbCoDoctor");
        return m_answers.isEmpty() ? false : m_answers.takeFirst();
    };
    exportAll();
    QVERIFY(boxAfterTheFailingStatement);
    QCOMPARE(m_boxes.filter("GetHL7Result Invalid object name. Continue?").size(), boxes);
    QCOMPARE(m_boxes.contains("Done."), written);
    QCOMPARE(QDir(programDirectory()).entryList(QDir::Files | QDir::Hidden).size(), written ? 1 : 0);
    if (written) {
        QFile f(m_engine->lastFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Header, the two rows, and the empty text after the last LF.
        QCOMPARE(lines.size(), 4);
        // The failed look-ups stay empty; the rest of each line is there.
        QVERIFY(lines[1].contains("|\"CHEST PA AND LATERAL\"|") || lines[1].contains("|\"CHEST PA\"|"));
        QVERIFY(lines[1].contains("|\"\"|"));
    }
}

void TestExportResults::stopDuringTheExport()
{
    m_engine->filter.AfterDate.clear();
    m_engine->filter.BeforeDate.clear();
    search();
    // More than three rows are listed, so a stop at row 2 leaves rows unwritten.
    QVERIFY(m_engine->listedCount() > 3);
    QList<int> progress;
    // Rows are reported from 1; Stop, called when row 2 is reported, still lets that row be
    // written.
    connect(m_engine.get(), &ExportResults::currentRowChanged, this, [&](int row) {
        progress << row;
        if (row == 2)
            m_engine->Stop();
    });
    exportAll();
    QCOMPARE(progress, (QList<int>{1, 2}));
    QCOMPARE(m_boxes, QStringList{"Done."});
    QFile f(m_engine->lastFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Three CR LF in the file: one for the header and one for each of the two rows, yet "Done." is
    // still shown.
    QCOMPARE(f.readAll().count("\r\n"), 3); // header and the two rows begun
}

RELAYON_TEST_MAIN(TestExportResults)
#include "tst_exportresults.moc"
