// The radiology database's procedures and functions, called with the T-SQL the program sends,
// on a fresh demo hospital per test.

#include "Hospital.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using hospitaldb::Hospital;
using hospitaldb::ResultSet;
using hospitaldb::SqlError;

// Each test function gets its own hospital: init builds a demo hospital in a new temporary
// directory before every test, and cleanup drops it afterwards, so writes made by one test are
// never seen by the next. Procedure calls go through run as the T-SQL the program sends. Checks
// read the tables back as SQLite text, through query or count.
class TestRadiologyProcedures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveResult_storesResultHistoryStatusAndNursing();
    void saveResult_secondResultUpdatesTheSameRow();
    void saveResult_womensUltrasoundStoresOnlyTheReport();
    void saveResult_unknownDepartmentStoresNothing();
    void saveResult_badDateWritesNothing();

    void hl7Format_resendIsListedThenMarkedSent();
    void hl7Format_unknownRequestIsAnError();
    void editPatient_listsWaitingMessagesBySequenceNumber();

    void allergies_data();
    void allergies();
    void employeeId_data();
    void employeeId();
    void employeeId_followsStaffChanges();

    void demo_pendingRequestsCanBeOrdered();
    void demo_revenueLoadSkipsInactiveAndTableless();

private:
    // Runs T-SQL and gives the first cell of the first row. With no row it gives a null QVariant,
    // and a row whose first cell is NULL gives one too.
    QVariant value(const QString &tsql);
    // Runs SQLite text, not T-SQL, with the values bound in order, and reads the first cell as an
    // int. It reads row 0 without checking, so it suits COUNT(*) queries, which give one row even
    // on an empty table.
    int count(const QString &sqlite, const QVariantList &binds = {});

    // Both members are replaced in init and released in cleanup. The hospital keeps its files
    // inside this directory, so it is always released first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Hospital> m_h;
};

void TestRadiologyProcedures::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The tests rely on the demo rows this call writes when its second argument is true: requests
    // such as 10001, 30001, 41001 and 70001, with their patients and staff. The translator tests
    // pass false and insert their own rows.
    Hospital::create(m_dir->path(), true);
    m_h = std::make_unique<Hospital>(m_dir->path());
}

void TestRadiologyProcedures::cleanup()
{
    // The hospital is closed before the temporary directory that holds its files is removed.
    m_h.reset();
    m_dir.reset();
}

QVariant TestRadiologyProcedures::value(const QString &tsql)
{
    // run translates T-SQL; query, used elsewhere, takes SQLite text as it is.
    const ResultSet rs = m_h->run(tsql);
    if (rs.rows.isEmpty())
        return {};
    return rs.rows[0][0];
}

int TestRadiologyProcedures::count(const QString &sqlite, const QVariantList &binds)
{
    return m_h->query(sqlite, binds).rows[0][0].toInt();
}

// One procedure call as the program sends it. It carries the revenue XR, the patient and visit
// numbers, and the placer order number 10001XR, which is the request number followed by the
// revenue. Then come exam code CR88 and its name, three dates in month/day/year form, three staff
// codes, the report, the radiographer's name and the transcriber's name.
static const char saveXr[] =
    "RADIOLOGY..[spRadio_SaveHL7Result] 'XR','100201','240101','10001XR','CR88','CHEST PA',"
    "'01/05/2024 14:05','01/05/2024 13:00','01/05/2024 12:30','1010','1001','1002',"
    "'Both lung fields are clear.~No effusion.\\X0D\\\\X0A\\IMPRESSION: Normal. Radiographer  : x',"
    "'DELA CRUZ, JUAN','VILLANUEVA, MARK'";

void TestRadiologyProcedures::saveResult_storesResultHistoryStatusAndNursing()
{
    m_h->run(QString::fromLatin1(saveXr));

    // The placer order number 10001XR is the request 10001.
    const ResultSet r = m_h->query(
        "SELECT HospNum, IDNum, ItemCode, ExamTaken, ResultDate, VerifyDate, ExamDate, RequestDoctorCode, RadCode, "
        "VerifyById, RadTech, RoomID, Interpretation, InterpretationPureText, Status, RefNum, TranscribedBy "
        "FROM Radiology.tbXRResult WHERE RequestNum = '10001'");
    QCOMPARE(r.rows.size(), 1);
    const QVariantList &row = r.rows[0];
    const QString report = QStringLiteral("Both lung fields are clear.\r\x1cNo effusion.\rIMPRESSION: Normal.");
    // Listed in SELECT order. ItemCode keeps only "88" of CR88, while the history below keeps
    // CR88. The three dates arrive in the call as verify, result and exam (14:05, 13:00, 12:30)
    // and are stored as ISO text with milliseconds. RadTech 0460 is the employee id that
    // Fn_GetEmpID_HL7 gives for the radiographer's name, as the employeeId cases show. RoomID and
    // RefNum are not in the call.
    const QVariantList expected{"100201", "240101", "88", "CHEST PA", "2024-01-05 13:00:00.000", "2024-01-05 14:05:00.000",
                                "2024-01-05 12:30:00.000", "1010", "1001", "1002", "0460", "301-A", report, report, "V",
                                "XR240001", "VILLANUEVA, MARK"};
    // Values are compared as text, so dates and numbers are checked in the form the program reads
    // them.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(row[i].toString(), expected[i].toString());

    // The history row keeps the full exam code, takes 1001 as both radiologist and transcriber
    // code, and has Version 1.
    const ResultSet hist = m_h->query("SELECT ItemCode, RadCode, TranscribedByID, VerifyByID, VerifyDate, Version "
                                      "FROM Radiology.tbXRResultHistory WHERE RequestNum = '10001'");
    QCOMPARE(hist.rows.size(), 1);
    QCOMPARE(hist.rows[0], (QVariantList{"CR88", "1001", "1001", "1002", "2024-01-05 14:05:00.000", 1}));

    // Saving the result marks the request finished with SWFin Y.
    QCOMPARE(m_h->query("SELECT SWFin FROM Radiology.tbXRRequest WHERE RequestNum = '10001'").rows[0][0].toString(), "Y");
    // The nurses' log book entry turns W, with the radiologist as ResultBy and a result date set.
    const ResultSet nurse = m_h->query("SELECT RecordStatus, ResultBy, ResultDate IS NOT NULL FROM STATION.tbNurseLogBook "
                                       "WHERE RequestNum = '10001'");
    QCOMPARE(nurse.rows[0], (QVariantList{"W", "1001", 1}));
    // The nursing communication file row for the request is set to X.
    QCOMPARE(m_h->query("SELECT RecordStatus FROM STATION.tbNurseCommunicationFile WHERE RequestNum = '10001'")
                 .rows[0][0].toString(),
             "X");
    // The search view now sees the request verified.
    QCOMPARE(m_h->query("SELECT Status FROM Radiology.tbRadiologyRequests WHERE RequestNum = '10001'").rows[0][0].toString(),
             "V");
}

// A second call for the same request, this time with the order number and no revenue suffix,
// updates the one result row instead of adding another.
void TestRadiologyProcedures::saveResult_secondResultUpdatesTheSameRow()
{
    m_h->run(QString::fromLatin1(saveXr));
    m_h->run("RADIOLOGY..[spRadio_SaveHL7Result] 'XR','100201','240101','10001','CR88','CHEST PA','01/06/2024 9:00',"
             "'01/06/2024 8:00','01/06/2024 7:30','1010','1003','1003','Addendum: O`Brien sign absent.','',''");
    const ResultSet r = m_h->query("SELECT RadCode, Interpretation, RadTech FROM Radiology.tbXRResult WHERE RequestNum = '10001'");
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.rows[0][0].toString(), "1003");
    QCOMPARE(r.rows[0][1].toString(), "Addendum: O`Brien sign absent.");
    QVERIFY(r.rows[0][2].isNull()); // no radiographer this time
    // Each save adds a history row. Both rows carry Version 1, so the count is 2.
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbXRResultHistory WHERE RequestNum = '10001' AND Version = 1"), 2);
}

// A WC result goes to the women's ultrasound table. The sonologist is the radiologist's code,
// HospNum and RadCode stay NULL, and ExamDate is set although the exam date argument was ''. No
// history row is written and SWFin on the request stays unset, but the nurses' log book still
// turns W.
void TestRadiologyProcedures::saveResult_womensUltrasoundStoresOnlyTheReport()
{
    // Counted first because the demo data may already hold history rows; the check is that the
    // save adds none.
    const int histories = count("SELECT COUNT(*) FROM Radiology.tbULWomensResultOBHistory");
    m_h->run("RADIOLOGY..[spRadio_SaveHL7Result] 'WC','100211','240111','21001','US21','TRANSVAGINAL ULTRASOUND (OB)',"
             "'01/05/2024 9:05','01/05/2024 9:00','','1012','1003','1003','Single live fetus.','',''");
    const ResultSet r = m_h->query("SELECT SonologistID, Interpretation, HospNum, RadCode, ExamDate IS NOT NULL "
                                   "FROM Radiology.tbULWomensResultOB WHERE RequestNum = '21001'");
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.rows[0][0].toString(), "1003");
    QCOMPARE(r.rows[0][1].toString(), "Single live fetus.");
    QVERIFY(r.rows[0][2].isNull());
    QVERIFY(r.rows[0][3].isNull());
    QCOMPARE(r.rows[0][4].toInt(), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbULWomensResultOBHistory"), histories);
    QCOMPARE(m_h->query("SELECT IFNULL(SWFin, '') FROM Radiology.tbOBULRequest WHERE RequestNum = '21001'").rows[0][0].toString(),
             "");
    QCOMPARE(m_h->query("SELECT RecordStatus FROM STATION.tbNurseLogBook WHERE RequestNum = '21001'").rows[0][0].toString(), "W");
}

// A result goes only under the revenue whose request table holds its request: a department
// that is no active revenue, and a request the revenue's table does not hold among its own
// (the annex CT's request 70001 is no CT request, nor one of the cath lab sharing its table),
// fail the call and store nothing.
void TestRadiologyProcedures::saveResult_unknownDepartmentStoresNothing()
{
    // XA (cath lab) has no revenue of that code; RI is inactive.
    for (const char *code : {"XA", "RI"}) {
        // XA and RI both fail with an error naming request 41001, and neither stores a result.
        try {
            m_h->run(QStringLiteral("RADIOLOGY..[spRadio_SaveHL7Result] '%1','100218','24000118B','41001','MR42','MRI KNEE',"
                                    "'','','','1015','1001','1001','Torn meniscus.','',''")
                         .arg(QLatin1String(code)));
            QFAIL(code);
        } catch (const SqlError &e) {
            QVERIFY2(e.description().contains("41001 is not stored"), qPrintable(e.description()));
        }
    }
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbMRIResult WHERE RequestNum = '41001'"), 0);
    // The log book entry is left at '' rather than turned to W.
    QCOMPARE(m_h->query("SELECT RecordStatus FROM STATION.tbNurseLogBook WHERE RequestNum = '41001'").rows[0][0].toString(), "");

    // The order number 70001P4 ends in the suffix P4. Under CT and under C1 the call fails with
    // "is not a request of revenue".
    for (const char *code : {"CT", "C1"}) {
        try {
            m_h->run(QStringLiteral("RADIOLOGY..[spRadio_SaveHL7Result] '%1','100216','24000116B','70001P4','CT70',"
                                    "'CT ANGIOGRAPHY','','','','1010','1001','1001','Patent grafts.','',''")
                         .arg(QLatin1String(code)));
            QFAIL(code);
        } catch (const SqlError &e) {
            QVERIFY2(e.description().contains("is not a request of revenue"), qPrintable(e.description()));
        }
    }
    // Neither the suffixed number nor the plain number is found in the result tables afterwards.
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbCTResult WHERE RequestNum IN ('70001', '70001P4')"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbResultMaster WHERE RequestNum IN ('70001', '70001P4')"), 0);
    // Under its own revenue it is stored, and the request marked.
    m_h->run("RADIOLOGY..[spRadio_SaveHL7Result] 'P4','100216','24000116B','70001P4','CT70','CT ANGIOGRAPHY','','','',"
             "'1010','1001','1001','Patent grafts.','',''");
    // Under P4 the result is stored in the shared result table under 70001, the number without its
    // suffix, and the request in tbRequestMaster gets SWFin Y.
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbResultMaster WHERE RequestNum = '70001'"), 1);
    QCOMPARE(m_h->query("SELECT SWFin FROM Radiology.tbRequestMaster WHERE RequestNum = '70001'").rows[0][0].toString(), "Y");
}

// Two calls throw SqlError: one has a date argument that reads as no date ('tomorrow'), the other
// gives only four of the fifteen arguments. Neither leaves a result row or marks the request.
void TestRadiologyProcedures::saveResult_badDateWritesNothing()
{
    QVERIFY_THROWS_EXCEPTION(SqlError, m_h->run("RADIOLOGY..[spRadio_SaveHL7Result] 'XR','100201','240101','10001','CR88',"
                                                "'CHEST PA','tomorrow','','','1010','1001','1001','x','',''"));
    QVERIFY_THROWS_EXCEPTION(SqlError, m_h->run("RADIOLOGY..[spRadio_SaveHL7Result] 'XR','100201','240101','10001'"));
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbXRResult WHERE RequestNum = '10001'"), 0);
    QCOMPARE(m_h->query("SELECT IFNULL(SWFin, '') FROM Radiology.tbXRRequest WHERE RequestNum = '10001'").rows[0][0].toString(),
             "");
}

// spRadioHL7Format with mode '1' lists the waiting messages, '3' queues one for a request and a
// revenue, and '2' marks one sent. The demo data may already hold waiting messages, so counts are
// taken relative to the first listing.
void TestRadiologyProcedures::hl7Format_resendIsListedThenMarkedSent()
{
    const ResultSet before = m_h->run("RADIOLOGY..spRadioHL7Format '1'");
    QCOMPARE(before.columns, (QStringList{"FileName", "HL7", "RequestNum", "RevenueID"}));
    const int waiting = before.rows.size();

    m_h->run("RADIOLOGY..spRadioHL7Format '3','30001','CT'");
    // Queuing the same request twice leaves one waiting message.
    m_h->run("RADIOLOGY..spRadioHL7Format '3','30001','CT'"); // queued once, not twice
    ResultSet listed = m_h->run("RADIOLOGY..spRadioHL7Format '1'");
    QCOMPARE(listed.rows.size(), waiting + 1);
    const QVariantList row = listed.rows.last();
    // The new message is the last row listed. Its file name, request number and revenue come back
    // in columns 0, 2 and 3.
    QCOMPARE(row[0].toString(), "CT30001CTR");
    QCOMPARE(row[2].toString(), "30001");
    QCOMPARE(row[3].toString(), "CT");
    // Segments are separated by CR LF.
    const QStringList segments = row[1].toString().split(QStringLiteral("\r\n"));
    QVERIFY(segments[0].startsWith("MSH|^~\\&|RISRELAYON|KALDRAHIS|medavis RIS|MEDAVIS|"));
    QVERIFY(segments[0].contains("|ORM^O01|"));
    // The accented letter in the patient's name passes into the PID segment unchanged.
    QVERIFY2(segments[1].startsWith(QStringLiteral("PID|1||100207||NUÑEZ^CARMEN SANTIAGO||19791212|F|")),
             qPrintable(segments[1]));
    QVERIFY(segments[2].startsWith("PV1||I|^WARD-4|||||1010^ELISA MERCADO, MD|"));
    // The order generator's segments (its own test compares the whole message with the resend).
    QVERIFY(segments[3].startsWith("DG1|1||^"));
    QVERIFY(segments[4].startsWith("IN1|1|||"));
    QVERIFY(segments[5].startsWith("ORC|NW|30001CT|"));
    QVERIFY(segments[6].startsWith("OBR||30001CT||CT30^CT BRAIN PLAIN|S|"));
    // The message ends with the last segment's '|', then a CR, the 0x1C character and a final CR.
    QVERIFY(row[1].toString().endsWith("|\r\x1c\r"));

    // A cancelled request is queued as a cancellation.
    m_h->run("RADIOLOGY..spRadioHL7Format '3','10008','XR'");
    listed = m_h->run("RADIOLOGY..spRadioHL7Format '1'");
    QVERIFY(listed.rows.last()[1].toString().contains("\r\nORC|CA|10008XR|"));

    // Marking 30001 sent takes it off the list. The count is back to waiting + 1 because the
    // cancellation for 10008 is still waiting.
    m_h->run("RADIOLOGY..spRadioHL7Format '2','30001','CT'");
    listed = m_h->run("RADIOLOGY..spRadioHL7Format '1'");
    QCOMPARE(listed.rows.size(), waiting + 1);
    for (const QVariantList &r : listed.rows)
        QVERIFY(r[2].toString() != "30001");
    // The queue row is kept, now with status X and a sent date.
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbHL7Queue WHERE RequestNum = '30001' AND HL7Status = 'X' "
                   "AND SentDate IS NOT NULL"),
             1);
}

void TestRadiologyProcedures::hl7Format_unknownRequestIsAnError()
{
    // An unknown request number and an unknown revenue code both throw.
    QVERIFY_THROWS_EXCEPTION(SqlError, m_h->run("RADIOLOGY..spRadioHL7Format '3','99999','CT'"));
    QVERIFY_THROWS_EXCEPTION(SqlError, m_h->run("RADIOLOGY..spRadioHL7Format '3','30001','ZZ'"));
}

// spRadioHL7EditPatient '1' lists waiting patient messages (status '') by sequence number, so the
// demo's ADT100204A comes before the row inserted here.
void TestRadiologyProcedures::editPatient_listsWaitingMessagesBySequenceNumber()
{
    m_h->exec("INSERT INTO Radiology.tbMasterHL7 (HospNum, FileName, HL7, HL7Status) VALUES ('100201', 'ADT100201A', 'MSH|x', '')");
    ResultSet rs = m_h->run("RADIOLOGY..spRadioHL7EditPatient '1'");
    QCOMPARE(rs.columns, (QStringList{"FileName", "HL7", "RequestNum"}));
    QCOMPARE(rs.rows.size(), 2);
    QCOMPARE(rs.rows[0][0].toString(), "ADT100204A");
    // The third column, named RequestNum, holds the sequence number that the program's UPDATE uses
    // to mark the message.
    const QString sequenceNo = rs.rows[1][2].toString();
    QCOMPARE(rs.rows[1][0].toString(), "ADT100201A");

    // This is the program's own statement, with its spacing and its db..table name. Status X takes
    // the message off the list.
    m_h->run("UPDATE  RADIOLOGY..tbMasterHL7 SET    HL7Status = 'X'  WHERE   SequenceNo = '" + sequenceNo + "'");
    rs = m_h->run("RADIOLOGY..spRadioHL7EditPatient '1'");
    QCOMPARE(rs.rows.size(), 1);
    QCOMPARE(rs.rows[0][0].toString(), "ADT100204A");
}

// fn_GetAllergiesHL7 returns AL1 segments numbered from 1, each ending in CR LF, with a yyyyMMdd
// date in the last field when one is stored. Walk-in numbers are found too. An inactive allergy is
// left out. A patient with no allergies, or an unknown number, gives '' rather than NULL.
void TestRadiologyProcedures::allergies_data()
{
    QTest::addColumn<QString>("hospNum");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two allergies") << "100204"
                                   << "AL1|1|DA|^IODINATED CONTRAST|MO|URTICARIA|20190211\r\n"
                                      "AL1|2|FA|^SHELLFISH|MI|ITCHING|\r\n";
    QTest::newRow("walk-in") << "T000304" << "AL1|1|DA|^ASPIRIN|MO|BRONCHOSPASM|\r\n";
    QTest::newRow("only an inactive one") << "100201" << "";
    QTest::newRow("none") << "100202" << "";
    QTest::newRow("unknown patient") << "999999" << "";
}

void TestRadiologyProcedures::allergies()
{
    QFETCH(QString, hospNum);
    QFETCH(QString, expected);
    const QVariant v = value("SELECT RADIOLOGY.DBO.fn_GetAllergiesHL7('" + hospNum + "') as Allergies");
    // The function gives a value in every case, so even the empty cases must not be NULL.
    QVERIFY(!v.isNull());
    QCOMPARE(v.toString(), expected);
}

// Fn_GetEmpID_HL7 matches a name as "LAST, FIRST" or "First Last", ignoring case and skipping a
// middle initial. It reads a backquote as an apostrophe, matches accented letters, and takes an
// employee id as itself. With no match it gives NULL.
void TestRadiologyProcedures::employeeId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("last, first") << "DELA CRUZ, JUAN" << QVariant("0460");
    QTest::newRow("first last, any case") << "juan dela cruz" << QVariant("0460");
    QTest::newRow("first initial last") << "Juan B. Dela Cruz" << QVariant("0460");
    QTest::newRow("backquote for apostrophe") << "O`BRIEN, KATHLEEN" << QVariant("0461");
    // The doubled apostrophe is the T-SQL escape inside the literal, so the function receives a
    // single apostrophe.
    QTest::newRow("apostrophe") << "Kathleen O''Brien" << QVariant("0461");
    QTest::newRow("accented") << QStringLiteral("NUÑEZ, RENÉ") << QVariant("0462");
    QTest::newRow("employee id") << "0470" << QVariant("0470");
    QTest::newRow("unknown") << "NOBODY, NOBODY" << QVariant();
}

void TestRadiologyProcedures::employeeId()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    const QVariant v = value("SELECT Radiology.dbo.Fn_GetEmpID_HL7('" + name + "') as EmpID");
    // A null QVariant and an empty one both convert to '', so nullness is compared on its own.
    QCOMPARE(v.isNull(), expected.isNull());
    QCOMPARE(v.toString(), expected.toString());
}

// The names are looked up in a copy of the staff table kept between calls: a change made on
// this connection (even before it commits, and undone by a rollback) or by another connection
// is seen by the next call.
void TestRadiologyProcedures::employeeId_followsStaffChanges()
{
    const QString ask = "SELECT Radiology.dbo.Fn_GetEmpID_HL7('REYES, ANA') as EmpID";
    QVERIFY(value(ask).isNull());

    // Inside an open transaction, the uncommitted update is already seen by the next call on this
    // connection.
    m_h->beginTransaction();
    m_h->exec("UPDATE Password.tbpasswordmain SET LastName = 'REYES', FirstName = 'ANA' WHERE EmployeeID = '0470'");
    QCOMPARE(value(ask).toString(), QString("0470"));
    // After the rollback the lookup gives NULL again.
    m_h->rollback();
    QVERIFY(value(ask).isNull());

    // A second Hospital on the same directory is another connection. Its insert and its delete are
    // both seen by the next call made here.
    Hospital other(m_dir->path());
    other.exec("INSERT INTO Password.tbpasswordmain (EmployeeID, LastName, FirstName, LoginName) "
               "VALUES ('0999', 'REYES', 'ANA', 'areyes')");
    QCOMPARE(value(ask).toString(), QString("0999"));
    other.exec("DELETE FROM Password.tbpasswordmain WHERE EmployeeID = '0999'");
    QVERIFY(value(ask).isNull());
    // A name the changes did not touch is still found afterwards.
    QCOMPARE(value("SELECT Radiology.dbo.Fn_GetEmpID_HL7('juan dela cruz') as EmpID").toString(), QString("0460"));
}

// Every pending request of an active revenue has what the order data needs: its patient (cash
// table for walk-ins), its visit (outpatient table for B visit numbers), its doctor, its exam.
void TestRadiologyProcedures::demo_pendingRequestsCanBeOrdered()
{
    // Only revenues that name a request table are checked, since a revenue without one holds no
    // requests.
    const ResultSet revenues = m_h->query("SELECT RevenueID, RequestTableName FROM Radiology.tbRadiologyRevenues "
                                          "WHERE IFNULL(RequestTableName, '') <> ''");
    int pending = 0;
    QSet<QString> kinds;
    for (const QVariantList &rev : revenues.rows) {
        const QString table = rev[1].toString();
        // These two tables keep the exam in ItemID and the others in a column named code. Either
        // way, the value must name an exam in tbBillExamListing for the same revenue.
        const bool itemId = table.compare("tbMammoMaster", Qt::CaseInsensitive) == 0
                            || table.compare("tbNUCMaster", Qt::CaseInsensitive) == 0;
        // A request counts as pending when StatusHl7 is NULL or ''.
        const ResultSet rs = m_h->query(QStringLiteral("SELECT RequestNum, HospNum, IDNum, RequestDoctorCode, %1 FROM Radiology.%2 "
                                                       "WHERE RevenueID = ? AND IFNULL(StatusHl7, '') = ''")
                                            .arg(itemId ? "ItemID" : "code", table),
                                        {rev[0]});
        for (const QVariantList &r : rs.rows) {
            ++pending;
            const QString req = r[0].toString(), hosp = r[1].toString(), id = r[2].toString();
            // A walk-in's hospital number starts with T and is looked up in tbCashPatient. A visit
            // number containing B is an outpatient visit, looked up in tbOutPatient.
            const bool walkIn = hosp.startsWith(u'T');
            const bool outpatient = id.contains(u'B');
            kinds << (walkIn ? "walk-in" : "registered") << (outpatient ? "outpatient" : "inpatient");
            QVERIFY2(count(walkIn ? "SELECT COUNT(*) FROM Patient_Data.tbCashPatient WHERE HospNum = ?"
                                  : "SELECT COUNT(*) FROM Patient_Data.TBMaster WHERE HospNum = ?",
                           {hosp}) == 1,
                     qPrintable(req));
            QVERIFY2(count(outpatient ? "SELECT COUNT(*) FROM Patient_Data.tbOutPatient WHERE IDNum = ? AND HospNum = ?"
                                      : "SELECT COUNT(*) FROM Patient_Data.tbPatient WHERE IDNum = ? AND HospNum = ?",
                           {id, hosp}) == 1,
                     qPrintable(req));
            QVERIFY2(count("SELECT COUNT(*) FROM Build_File.tbCoDoctor WHERE DoctorID = ?", {r[3]}) == 1, qPrintable(req));
            QVERIFY2(count("SELECT COUNT(*) FROM Radiology.tbBillExamListing WHERE RevenueID = ? AND ItemID = ?", {rev[0], r[4]})
                         == 1,
                     qPrintable(req));
        }
    }
    // There must be at least 20 pending requests, covering all four kinds: walk-in, registered,
    // outpatient and inpatient.
    QVERIFY(pending >= 20);
    QCOMPARE(kinds.size(), 4);
}

// Runs the program's own revenue query. RI is inactive, so the query does not return it. RD is
// active but has no request table, so it is skipped. Every other active revenue is loaded, in the
// order the query gives.
void TestRadiologyProcedures::demo_revenueLoadSkipsInactiveAndTableless()
{
    const ResultSet rs = m_h->run("Select Sectionname,RevenueID,ResultTableName,RequestTableName,DICOMModality,* from "
                                  "radiology..tbradiologyrevenues WITH (NOLOCK) WHERE Active=1 ");
    QStringList loaded, skipped;
    for (const QVariantList &r : rs.rows)
        (r[3].toString().isEmpty() ? skipped : loaded) << r[1].toString();
    QCOMPARE(loaded, (QStringList{"XR", "US", "WC", "CT", "MI", "MM", "NU", "P4", "C1", "R1"}));
    QCOMPARE(skipped, QStringList{"RD"});
    QCOMPARE(count("SELECT COUNT(*) FROM Radiology.tbRadiologyRevenues WHERE RevenueID = 'RI' AND Active = 0"), 1);
}

RELAYON_CORE_TEST_MAIN(TestRadiologyProcedures)
#include "tst_radiologyprocedures.moc"
