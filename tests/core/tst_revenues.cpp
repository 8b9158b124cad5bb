// The radiology revenue table loaded from a demo hospital.

#include "CommLog.h"
#include "EmbeddedConnection.h"
#include "Globals.h"
#include "Hospital.h"
#include "RevenueTable.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each test loads the global revenue table from a fresh demo hospital, after changing rows of
// Radiology.tbradiologyrevenues through its SQL, and checks gblRevenues, gblRevenueMax,
// FindRevenue and the error log.
class TestRevenues : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadsActiveRevenuesWithRequestTables();
    void veskAddsTheMriRowOnceAfterTheDatabaseRows();
    void noActiveRevenue();
    void failureKeepsWhatWasReadAndReports();
    void namesThatCannotGoIntoAStatementLeaveTheRowOut_data();
    void namesThatCannotGoIntoAStatementLeaveTheRowOut();
    void theSessionsRevenueListIsTheCheckedTable();

private:
    QStringList expectedCodes();
    // Made again by init for each test, so one test's edits to the revenue table never reach the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EmbeddedConnection> m_db;
};

void TestRevenues::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    hospitaldb::Hospital::create(m_dir->path(), true);
    m_db = std::make_unique<EmbeddedConnection>(m_dir->path());
}

void TestRevenues::cleanup()
{
    // The connection is dropped before the directory it uses is removed.
    m_db.reset();
    m_dir.reset();
}

QStringList TestRevenues::expectedCodes()
{
    QStringList codes;
    // Active rows whose request table is neither NULL nor empty (IFNULL turns NULL into ''), in
    // the order the query returns; loadRevenueTable must give the same codes in the same order.
    const auto rs = m_db->hospital().query(
        "SELECT RevenueID FROM Radiology.tbradiologyrevenues WHERE Active=1 AND IFNULL(RequestTableName,'') <> ''");
    for (const auto &row : rs.rows)
        codes << row[0].toString();
    return codes;
}

void TestRevenues::loadsActiveRevenuesWithRequestTables()
{
    // A row with an empty request table and an inactive row are left out whatever they hold.
    m_db->hospital().exec("INSERT INTO Radiology.tbradiologyrevenues (RevenueID, RequestTableName, ResultTableName, "
                          "Active) VALUES ('ZZ', '', 'tbZZResult', 1), ('ZY', 'tbZYRequest', 'tbZYResult', 0), "
                          "('ZX', 'tbXRRequest', 'tbXRResult', 1)");
    const QStringList expected = expectedCodes();
    // The demo rows and the inserted ZX give at least three codes.
    QVERIFY(expected.size() >= 3);

    // An empty string means the load succeeded; with false no extra MRI row is added.
    QCOMPARE(loadRevenueTable(m_db.get(), false), QString());
    QStringList codes;
    for (const RevenueInfo &r : gblRevenues)
        codes << r.RevenueID;
    QCOMPARE(codes, expected);
    // gblRevenueMax is the last index, not the count: five rows give 4.
    QCOMPARE(int(gblRevenueMax), expected.size() - 1);
    QVERIFY(!codes.contains("ZZ"));
    QVERIFY(!codes.contains("ZY"));

    const RevenueInfo *zx = FindRevenue("ZX");
    QVERIFY(zx);
    QCOMPARE(zx->RequestTableName, QString("tbXRRequest"));
    QCOMPARE(zx->StatusSWFinField, QString("SWFin")); // empty column
    // field(2) reads the same member as RequestTableName.
    QCOMPARE(zx->field(2), zx->RequestTableName);
    QVERIFY(!FindRevenue("zx")); // the wanted code is compared as given

    // A second load gives the rows once each.
    QCOMPARE(loadRevenueTable(m_db.get(), false), QString());
    QCOMPARE(gblRevenues.size(), expected.size());
}

void TestRevenues::veskAddsTheMriRowOnceAfterTheDatabaseRows()
{
    m_db->hospital().exec("INSERT INTO Radiology.tbradiologyrevenues (RevenueID, RequestTableName, ResultTableName, "
                          "Active) VALUES ('RI', 'tbMRIRequest', 'tbMRIResult', 1)");
    // The second pass shows that a reload replaces the extra row instead of adding another.
    for (int load = 0; load < 2; ++load) {
        QCOMPARE(loadRevenueTable(m_db.get(), true), QString());
        // One row more than the database gives: the MRI row appended last.
        QCOMPARE(gblRevenues.size(), expectedCodes().size() + 1);
        const RevenueInfo &last = gblRevenues.last();
        QCOMPARE(last.RevenueID, QString("RI"));
        QCOMPARE(last.ResultTableName, QString("tbMRIResult"));
        // "tbMRIRequest1" sets the added row apart from the database's own RI row, whose request
        // table is "tbMRIRequest".
        QCOMPARE(last.RequestTableName, QString("tbMRIRequest1"));
        QCOMPARE(last.DICOMModality, QString());
        QCOMPARE(last.SectionName, QString());
        QCOMPARE(last.StatusSWFinField, QString("SWFin"));
        QCOMPARE(last.IncludeRevenue, QString("'RI'"));
        QCOMPARE(last.ExcludeRevenue, QString());
        QCOMPARE(last.HistoryTableName, QString("tbMRIResultHistory"));
        // The export's exam names: those of the database's "RI" row that names them.
        QCOMPARE(kRiExamTableSql, testsupport::corpusStatement("RiExamTableSql"));
        // The exam table and code column come from the database's RI row, read by kRiExamTableSql.
        QCOMPARE(last.ExamTableName, QString("tbCoMRIExam"));
        QCOMPARE(last.ExamCodeField, QString("MRIID"));
    }
    // The lookup finds the database's own row first.
    QCOMPARE(FindRevenue("RI")->RequestTableName, QString("tbMRIRequest"));
}

void TestRevenues::noActiveRevenue()
{
    m_db->hospital().exec("UPDATE Radiology.tbradiologyrevenues SET Active = 0");
    QCOMPARE(loadRevenueTable(m_db.get(), false), QString());
    // With no active row the last index is -1 and no lookup finds a row.
    QCOMPARE(int(gblRevenueMax), -1);
    QVERIFY(!FindRevenue("XR"));
}

void TestRevenues::failureKeepsWhatWasReadAndReports()
{
    // A first load that succeeds, so the failing load below has rows it could wrongly keep.
    QCOMPARE(loadRevenueTable(m_db.get(), true), QString());
    m_db->hospital().exec("DROP TABLE Radiology.tbradiologyrevenues");
    const QString error = loadRevenueTable(m_db.get(), true);
    // The error names the table that could not be read.
    QVERIFY2(error.contains("tbradiologyrevenues", Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(int(gblRevenueMax), -1); // nothing was read; no "RI" row either
    // A null connection is reported as an error, not as a crash or an empty table.
    QVERIFY(!loadRevenueTable(nullptr, false).isEmpty());
}

// Operators edit the revenue table; its names and lists go into statements as they are.
void TestRevenues::namesThatCannotGoIntoAStatementLeaveTheRowOut_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("examNamed"); // the revenue keeps its exam table for the export
    // Rows left out: table and column names with separators, dots, quotes or comment markers, and
    // lists that are not quoted codes separated by commas.
    QTest::newRow("request table with a statement") << "RequestTableName" << "tbXRRequest; DROP TABLE x" << false << false;
    QTest::newRow("result table with a dot") << "ResultTableName" << "tbXR.Result" << false << false;
    QTest::newRow("history table with a quote") << "HistoryTableName" << "tb'H" << false << false;
    QTest::newRow("status column with a comment") << "StatusSWFinField" << "SWFin --" << false << false;
    QTest::newRow("include list unquoted") << "IncludeRevenue" << "XR,CR" << false << false;
    QTest::newRow("include list with a closing bracket") << "IncludeRevenue" << "'XR') OR (1=1" << false << false;
    QTest::newRow("exclude list with a statement") << "ExcludeRevenue" << "'XR'; DELETE x" << false << false;
    // Spaces around and between quoted codes are accepted, and a code may hold a hyphen.
    QTest::newRow("include list of quoted codes") << "IncludeRevenue" << " 'XR', 'CR','D-1' " << true << true;
    QTest::newRow("empty exclude list") << "ExcludeRevenue" << "" << true << true;
    // A bad exam table or exam code column keeps the revenue but clears both exam fields, so the
    // export names no exam for it.
    QTest::newRow("exam table with a statement") << "ExamTableName" << "tbCoXRayExam WHERE 1=1; --" << true << false;
    QTest::newRow("exam table in another database") << "ExamTableName" << "Password..tbpasswordmain" << true << false;
    QTest::newRow("exam code column with a bracket") << "ExamCodeField" << "XRay]ID" << true << false;
    QTest::newRow("exam code column without a name column") << "ExamCodeField" << "ID" << true << false;
    QTest::newRow("plain exam code column") << "ExamCodeField" << "XRayID" << true << true;
}

void TestRevenues::namesThatCannotGoIntoAStatementLeaveTheRowOut()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, kept);
    QFETCH(bool, examNamed);
    // The error log is removed first, so the count below sees only this row's message.
    QFile::remove(commLogFile(kLogError));
    // ZQ starts as a valid row with a named exam table; the next statement changes one column.
    m_db->hospital().exec("INSERT INTO Radiology.tbradiologyrevenues (RevenueID, RequestTableName, ResultTableName, "
                          "IncludeRevenue, ExamTableName, ExamCodeField, Active) VALUES ('ZQ', 'tbXRRequest', "
                          "'tbXRResult', '''ZQ''', 'tbCoXRayExam', 'XRayID', 1)");
    // The value is bound as a parameter, so the text lands in the table exactly as given; only the
    // column name comes from the data row.
    m_db->hospital().exec("UPDATE Radiology.tbradiologyrevenues SET " + column + " = ? WHERE RevenueID = 'ZQ'", {value});
    QCOMPARE(loadRevenueTable(m_db.get(), false), QString());
    const RevenueInfo *zq = FindRevenue("ZQ");
    QCOMPARE(zq != nullptr, kept);
    if (zq) {
        QCOMPARE(zq->ExamTableName, examNamed ? QString("tbCoXRayExam") : QString());
        QCOMPARE(zq->ExamCodeField, examNamed ? QString("XRayID") : QString());
    }
    QVERIFY(FindRevenue("XR")); // the other rows stay
    QFile log(commLogFile(kLogError));
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    // Picks the message: a dropped row is "left out", a kept row without exam fields "names no
    // exam in the export", and a row kept whole expects none. For the dotted result table the log
    // must hold once: Revenue ZQ of radiology..tbradiologyrevenues is left out: its
    // ResultTableName holds "tbXR.Result".
    const QString consequence = !kept ? "is left out" : !examNamed ? "names no exam in the export" : "";
    QCOMPARE(logged.count("Revenue ZQ of radiology..tbradiologyrevenues " + consequence + ": its " + column + " holds \""
                          + value + "\""),
             consequence.isEmpty() ? 0 : 1);
}

// The session component's revenue list (the export's exam tables) is the program's revenue
// table, not a second, unchecked copy: a revenue left out of it is not there either, and an
// exam table that cannot go into a statement is not handed on.
void TestRevenues::theSessionsRevenueListIsTheCheckedTable()
{
    // CT gets a bad exam table, so it stays without one; US gets a result table with a space, so
    // it is left out.
    m_db->hospital().exec("UPDATE Radiology.tbradiologyrevenues SET ExamTableName = 'tbCoCTScanExam; DROP TABLE x' "
                          "WHERE RevenueID = 'CT'");
    m_db->hospital().exec("UPDATE Radiology.tbradiologyrevenues SET ResultTableName = 'tbUL Result' WHERE RevenueID = 'US'");
    // Points the session's connection at the hospital directory through the current user's
    // settings.
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir->path());
    UserSession session;
    // The operator account of the demo hospital, the one embeddedHospital also signs in with.
    session.LoginUser("operator", "relayon");
    QVERIFY(session.Connected());
    // Loads through the session's own connection, the one its class library uses.
    QCOMPARE(loadRevenueTable(session.SQLConnection(), false), QString());
    KaldraClassesLib &lib = *session.KALDRAClasses();
    lib.LoadRevenues();
    // The library's size is the last index, like gblRevenueMax, so the loop runs through i equal
    // to it.
    QCOMPARE(lib.tbRadiologyrevenuesSize(), int(gblRevenueMax));
    QStringList codes;
    for (int i = 0; i <= lib.tbRadiologyrevenuesSize(); ++i) {
        // Column 0 is the code; columns 3, 5 and 6 must match the checked table's result table,
        // exam table and exam code column at the same index.
        codes << lib.GetRadiologyRevenue(0, i);
        const RevenueInfo &r = gblRevenues[i];
        QCOMPARE(lib.GetRadiologyRevenue(3, i), r.ResultTableName);
        QCOMPARE(lib.GetRadiologyRevenue(5, i), r.ExamTableName);
        QCOMPARE(lib.GetRadiologyRevenue(6, i), r.ExamCodeField);
    }
    // US, dropped from the table, is missing from the library's list too.
    QVERIFY(!codes.contains("US"));
    QCOMPARE(FindRevenue("CT")->ExamTableName, QString());
    QCOMPARE(FindRevenue("XR")->ExamTableName, QString("tbCoXRayExam"));
    QCOMPARE(FindRevenue("XR")->ExamCodeField, QString("XRayID"));
}

RELAYON_TEST_MAIN(TestRevenues)
#include "tst_revenues.moc"
