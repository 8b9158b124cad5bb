// The order message of demo requests, byte for byte, its file name and its log row.

#include "ClientOptions.h"
#include "CommLog.h"
#include "OrderMessage.h"
#include "OrdersFixture.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

// Registers OrderRequestRow with Qt's metatype system so that QTest::addColumn and QFETCH can
// carry it as a data-driven column.
Q_DECLARE_METATYPE(OrderRequestRow)

class TestOrderMessage : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function: a fresh demo hospital, its dates fixed, an empty HL7 log
    // table, only client 2 switched on and an empty trace, so log rows and trace lines start from
    // zero in every test.
    void init();
    void cleanup();
    void message_data();
    void message();
    void derivedNames_data();
    void derivedNames();
    void logRowOfBuiltMessage();
    void skippedRequestLogsOnlyARow();
    void incompleteRowsYieldNothing_data();
    void incompleteRowsYieldNothing();
    void failingLookUpLeavesItsFieldsEmpty();
    void resentOrderIsTheGeneratorsOrder();

private:
    // Reads the HL7 log rows of one admission number. It joins the first seven columns of each row
    // with '|' and joins the rows with newlines, giving an empty string when there is no row.
    QString logRows(const QString &idNum) const;
    // Owned demo database, rebuilt in init and dropped in cleanup, so no test sees another's rows.
    std::unique_ptr<DemoHospital> m_h;
};

namespace {

// Header that message() expects when bit 0 or bit 2 of the client mask is on. The trailing <NOW>
// takes the place of the clock value that normalised swaps out, and each expected message
// continues with the request number.
const char *kMedavis = "MSH|^~\\&|RISRELAYON|KALDRAHIS|medavis RIS|MEDAVIS|20240105140509 ||ORM^O01|<NOW>";
// Header that message() expects with bit 1 alone. Messages built under it carry no DG1 or IN1
// segment.
const char *kNovarad = "MSH|^~\\&|NOVARAD|KALDRAHIS|NOVARAD|NOVARADRIS|20240105140509 ||ORM^O01|<NOW>";
// Trailer that closes every expected message, after the final OBR field.
const char *kEnd = "\r\x1c\r";

// The first demo X-ray request. Fields in order: revenue XR, hospital number, admission number
// 240101, reference number, request number 10001, empty SWFin, table tbXRRequest. The message rows
// and the skip test share it.
OrderRequestRow xr10001() { return {"XR", "100201", "240101", "XR240001", "10001", "", "tbXRRequest"}; }

// MSH-10 carries the server's clock: checked for its form and replaced by <NOW>.
QString normalised(QString message)
{
    // Static, so the pattern is built once. It needs exactly fourteen digits after the message
    // type, so a control id of any other length is left in place and the byte comparison then
    // fails.
    static const QRegularExpression now(QStringLiteral("\\|ORM\\^O01\\|\\d{14}"));
    // QString::replace changes every match, so a second stamp in the message would also become
    // <NOW>.
    return message.replace(now, QStringLiteral("|ORM^O01|<NOW>"));
}

} // namespace

void TestOrderMessage::init()
{
    m_h = std::make_unique<DemoHospital>();
    m_h->fixDates();
    // Emptied so that logRows sees only the rows written by the current test.
    m_h->execute("DELETE FROM Radiology..tbHl7Logs");
    // Client switches are process-wide, so each test resets them: clients 0 and 1 off and client 2
    // on, which message() then overrides row by row.
    ClientOptions::instance().setClient(0, false);
    ClientOptions::instance().setClient(1, false);
    ClientOptions::instance().setClient(2, true);
    // Cleared because incompleteRowsYieldNothing counts the trace lines and
    // failingLookUpLeavesItsFieldsEmpty searches them.
    TraceModel::log().clear();
}

void TestOrderMessage::cleanup()
{
    m_h.reset();
}

QString TestOrderMessage::logRows(const QString &idNum) const
{
    // Eight columns are selected, but the loop below reads only seven, so ExportDate never reaches
    // the compared text. The admission number is quoted through sqlStr.
    const Recordset rs = m_h->open("SELECT RequestNum, Transdate, RevenueId, ItemID, Hospnum, RefNum, HL7Type, "
                                   "ExportDate FROM Radiology..tbHl7Logs WHERE IDnum = " + sqlStr(idNum));
    QStringList rows;
    for (int r = 0; r < rs.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 7; ++c)
            cells << rs.text(r, c);
        // For example, a cancelled X-ray gives "10008XR|<transdate>|XR|91|100203|XR240008|CA".
        rows << cells.join('|');
    }
    return rows.join('\n');
}

void TestOrderMessage::message_data()
{
    QTest::addColumn<OrderRequestRow>("row");
    QTest::addColumn<int>("clients"); // bit 0 VESK, bit 1 Fuji, bit 2 Medavis
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("patName");
    QTest::addColumn<QString>("expected");

    // Patient and visit segments shared by the three rows for request 10001. Both phone numbers
    // are filled, and the visit is inpatient (class I).
    const QString pid10001 = "PID|1||100201||SANTOS^ANA REYES||19850314|F|||12 MABINI ST.^SAN ROQUE^^METRO MANILA||"
                             "028-123-45678^PRN^ph~0917-123-4567^ORN^CP\r\n"
                             "PV1||I|^301-A|||||1010^ELISA MERCADO, MD|||||||||||240101|\r\n";
    // Order segments shared by the three rows for request 10001. SWFin is empty, so the order
    // control is NW, and the placer number is the request number followed by the revenue.
    const QString orc10001 = "ORC|NW|10001XR|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ||ELISA MERCADO, MD|\r\n"
                             "OBR||10001XR||CR88^CHEST PA|S|20240105130000|||||A||IMAGING REASON:Rule out pneumonia;"
                             "NURSE REMARKS:On oxygen|||||||||||CR|||^^^20240105||||Cough and fever for 5 days.|";

    // Client mask 4 switches on client 2 alone. The result is the full message, with diagnosis
    // (DG1) and insurance (IN1) segments after PV1.
    QTest::newRow("numeric request, medavis") << xr10001() << 4 << "CR10001XRX" << "SANTOS^ANA REYES"
        << QString(kMedavis) + "10001|P|2.3.1 \r\n" + pid10001 + "DG1|1||^PNEUMONIA, RIGHT LOWER LOBE|\r\n"
               "IN1|1|||PERSONAL|\r\n" + orc10001 + kEnd;
    // Client mask 1 switches on client 0 alone. The expected message is the same as for mask 4,
    // header included.
    QTest::newRow("numeric request, VESK") << xr10001() << 1 << "CR10001XRX" << "SANTOS^ANA REYES"
        << QString(kMedavis) + "10001|P|2.3.1 \r\n" + pid10001 + "DG1|1||^PNEUMONIA, RIGHT LOWER LOBE|\r\n"
               "IN1|1|||PERSONAL|\r\n" + orc10001 + kEnd;
    // Client mask 2 switches on client 1 alone. The header changes, and PV1 is followed directly
    // by ORC with no DG1 or IN1.
    QTest::newRow("numeric request, Novarad (Fuji only)") << xr10001() << 2 << "CR10001XRX" << "SANTOS^ANA REYES"
        << QString(kNovarad) + "10001|P|2.3.1 \r\n" + pid10001 + orc10001 + kEnd;

    // A non-numeric request number stays bare as the placer number, with no revenue added. The
    // file name drops the revenue and keeps SWFin X. IN1 carries the account's company code, and
    // an empty middle name leaves a trailing space in the patient name.
    QTest::newRow("non-numeric request, company of the account")
        << OrderRequestRow{"XR", "100206", "240106", "XR240007", "A10007", "X", "tbXRRequest"} << 4 << "CRA10007X"
        << "MENDOZA^RAMON "
        << QString(kMedavis) + "A10007|P|2.3.1 \r\n"
               "PID|1||100206||MENDOZA^RAMON ||19400404|M|||21 LUNA ST.^SAN ISIDRO^^RIZAL||^PRN^ph~^ORN^CP\r\n"
               "PV1||I|^310|||||1011^RAFAEL DIZON, MD|||||||||||240106|\r\n"
               "DG1|1||^LOW BACK PAIN|\r\n"
               "IN1|1|||C0099|\r\n"
               "ORC|NW|A10007|||||||20240105140509|0452^REYES^JOHN PAUL MANALO||RAFAEL DIZON, MD|\r\n"
               "OBR||A10007||CR92^LUMBOSACRAL SPINE APL|R|20240105130000|||||A||IMAGING REASON:Low back pain;"
               "|||||||||||CR|||^^^20240105||||Back pain radiating to the left leg.|" + kEnd;

    // SWFin C makes the order control CA and ends the file name with C. The patient's allergy
    // becomes an AL1 segment between PV1 and DG1, and apostrophes pass through unescaped.
    QTest::newRow("cancelled, apostrophes, allergies")
        << OrderRequestRow{"XR", "100203", "240103", "XR240008", "10008", "C", "tbXRRequest"} << 4 << "CR10008XRC"
        << "O'BRIEN^PATRICK MURPHY"
        << QString(kMedavis) + "10008|P|2.3.1 \r\n"
               "PID|1||100203||O'BRIEN^PATRICK MURPHY||19720721|M|||7 ACACIA LANE^BEL-AIR^^METRO MANILA||"
               "^PRN^ph~0927-444-1212^ORN^CP\r\n"
               "PV1||I|^ICU-2|||||1011^RAFAEL DIZON, MD|||||||||||240103|\r\n"
               "AL1|1|DA|^PENICILLIN|SV|ANAPHYLAXIS|20100501\r\n"
               "DG1|1||^SUBDURAL HEMATOMA, LEFT|\r\n"
               "IN1|1|||ST. JUDE'S MUTUAL BENEFIT|\r\n"
               "ORC|CA|10008XR|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ||RAFAEL DIZON, MD|\r\n"
               "OBR||10008XR||CR91^SKULL APL|R|20240105130000|||||A||IMAGING REASON:Head injury;"
               "|||||||||||CR|||^^^20240105||||Fell from a ladder; GCS 13.|" + kEnd;

    // A walk-in patient is identified by a T-prefixed hospital number and has visit class O in the
    // OPD location. The request has no imaging reason, so that OBR field stays empty.
    QTest::newRow("walk-in outpatient without ER number")
        << OrderRequestRow{"XR", "T000301", "24000301B", "XR240003", "10003", "X", "tbXRRequest"} << 4
        << "CR10003XRX" << "REYES^MARK ANTHONY"
        << QString(kMedavis) + "10003|P|2.3.1 \r\n"
               "PID|1||T000301||REYES^MARK ANTHONY||19930202|M|||15 P. GUEVARRA ST.^ADDITION HILLS^SAN JUAN^||"
               "^PRN^ph~0936-000-1111^ORN^CP\r\n"
               "PV1||O|^OPD|||||1014^VICTOR ABAD, MD|||||||||||24000301B|\r\n"
               "DG1|1||^COUGH|\r\n"
               "IN1|1|||PERSONAL|\r\n"
               "ORC|NW|10003XR|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ||VICTOR ABAD, MD|\r\n"
               "OBR||10003XR||CR88^CHEST PA|R|20240105130000|||||A|||||||||||||CR|||^^^20240105||||"
               "Pre-employment.|" + kEnd;

    // An outpatient with an ER number gets visit class E, although the location is still OPD.
    QTest::newRow("outpatient with ER number, & in the exam")
        << OrderRequestRow{"XR", "100214", "24000114B", "XR240004", "10004", "", "tbXRRequest"} << 4
        << "CR10004XRX" << "FERNANDEZ^MIGUEL TORRES"
        << QString(kMedavis) + "10004|P|2.3.1 \r\n"
               "PID|1||100214||FERNANDEZ^MIGUEL TORRES||20010101|M|||77 KATIPUNAN AVE.^LOYOLA HEIGHTS^^METRO MANILA||"
               "^PRN^ph~0927-123-0003^ORN^CP\r\n"
               "PV1||E|^OPD|||||1014^VICTOR ABAD, MD|||||||||||24000114B|\r\n"
               "DG1|1||^CLOSED FRACTURE, RIGHT FOREARM|\r\n"
               "IN1|1|||PERSONAL|\r\n"
               "ORC|NW|10004XR|||||||20240105140509|0452^REYES^JOHN PAUL MANALO||VICTOR ABAD, MD|\r\n"
               "OBR||10004XR||CR90^HAND AND WRIST|S|20240105130000|||||A||IMAGING REASON:Deformity, right forearm;"
               "|||||||||||CR|||^^^20240105||||Basketball injury.|" + kEnd;

    // Revenue R1 comes from tbRequestMaster. The file name has no modality prefix, the OBR item
    // code has no letters and the modality field of OBR is empty.
    QTest::newRow("revenue R1 has no modality")
        << OrderRequestRow{"R1", "100221", "24000121B", "R1240034", "90001", "", "tbRequestMaster"} << 4
        << "90001R1X" << "NAVARRO^LUIS CORTEZ"
        << QString(kMedavis) + "90001|P|2.3.1 \r\n"
               "PID|1||100221||NAVARRO^LUIS CORTEZ||19550606|M|||28 P. BURGOS ST.^POBLACION^^BATANGAS||"
               "^PRN^ph~0934-123-0010^ORN^CP\r\n"
               "PV1||O|^OPD|||||1010^ELISA MERCADO, MD|||||||||||24000121B|\r\n"
               "DG1|1||^PROSTATE CANCER|\r\n"
               "IN1|1|||PERSONAL|\r\n"
               "ORC|NW|90001R1|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ||ELISA MERCADO, MD|\r\n"
               "OBR||90001R1||95^RADIOTHERAPY PLANNING|R|20240105130000|||||A||IMAGING REASON:Prostate cancer;"
               "||||||||||||||^^^20240105||||For radiotherapy planning.|" + kEnd;

    // Revenue CT has no mapping to another modality, so the revenue itself is the file-name
    // prefix: CT + 30003 + CT + X.
    QTest::newRow("revenue without a mapping, walk-in ER patient with apostrophe")
        << OrderRequestRow{"CT", "T000303", "24000303B", "CT240019", "30003", "", "tbCTRequest"} << 4
        << "CT30003CTX" << "O'NEIL^SEAN "
        << QString(kMedavis) + "30003|P|2.3.1 \r\n"
               "PID|1||T000303||O'NEIL^SEAN ||19770317|M|||3 ARNAIZ AVE.^SAN LORENZO^MAKATI^||"
               "^PRN^ph~0938-000-3333^ORN^CP\r\n"
               "PV1||E|^OPD|||||1014^VICTOR ABAD, MD|||||||||||24000303B|\r\n"
               "DG1|1||^MOTOR VEHICLE ACCIDENT|\r\n"
               "IN1|1|||PERSONAL|\r\n"
               "ORC|NW|30003CT|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ||VICTOR ABAD, MD|\r\n"
               "OBR||30003CT||CT30^CT BRAIN PLAIN|S|20240105130000|||||A||IMAGING REASON:Head trauma;"
               "|||||||||||CT|||^^^20240105||||Head trauma, conscious.|" + kEnd;
}

void TestOrderMessage::message()
{
    QFETCH(OrderRequestRow, row);
    QFETCH(int, clients);
    QFETCH(QString, fileName);
    QFETCH(QString, patName);
    QFETCH(QString, expected);
    // Bit i of the mask switches client i. For example, 4 (binary 100) turns on client 2 only, and
    // 1 turns on client 0 only.
    for (int i = 0; i < 3; ++i)
        ClientOptions::instance().setClient(i, clients & (1 << i));

    OrderResults r;
    // GetHL7 returns an empty string when it succeeds.
    QCOMPARE(GetHL7(m_h->db(), row, {}, r), QString());
    // Checked before normalising: the real control id must be fourteen digits, followed by the
    // request number and processing id P. This way the <NOW> replacement cannot hide a missing or
    // malformed stamp.
    QVERIFY2(r.HL7.contains(QRegularExpression("\\|ORM\\^O01\\|\\d{14}" + QRegularExpression::escape(row.RequestNum)
                                               + "\\|P\\|")),
             qPrintable(r.HL7));
    QCOMPARE(normalised(r.HL7), expected);
    QCOMPARE(r.FName, fileName);
    // The revenue and request number are echoed from the input row into the results.
    QCOMPARE(r.HL7RevenueID, row.RevenueID);
    QCOMPARE(r.HL7RequestNum, row.RequestNum);
    QCOMPARE(r.PatName, patName);
    QCOMPARE(r.HospNum, row.HospNum);
}

void TestOrderMessage::derivedNames_data()
{
    QTest::addColumn<QString>("revenue");
    QTest::addColumn<QString>("requestNum");
    QTest::addColumn<QString>("swfin");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("control");
    // XR maps to modality CR, and a numeric request number gets the revenue appended before SWFin:
    // CR + 123 + XR + X.
    QTest::newRow("XR numeric X") << "XR" << "123" << "X" << "CR123XRX" << "NW";
    // SWFin C both ends the file name with C and turns the order control into CA.
    QTest::newRow("XR numeric cancelled") << "XR" << "123" << "C" << "CR123XRC" << "CA";
    // An empty SWFin is treated like X in both the name and the control.
    QTest::newRow("empty SWFin") << "XR" << "123" << "" << "CR123XRX" << "NW";
    // A non-numeric request number loses the revenue suffix: CR + A123 + X.
    QTest::newRow("non-numeric") << "XR" << "A123" << "X" << "CRA123X" << "NW";
    // R1 has no modality prefix, and SWFin Y is kept as is in the name while the control stays NW.
    QTest::newRow("R1") << "R1" << "7" << "Y" << "7R1Y" << "NW";
    QTest::newRow("unmapped") << "CT" << "7" << "X" << "CT7CTX" << "NW";
    // The remaining revenue-to-modality mappings, each named modality + 5 + revenue + X. For
    // example, MI gives MG5MIX.
    for (const auto &[rev, mod] : {std::pair{"MI", "MG"}, {"WC", "US"}, {"P4", "CT"}, {"NU", "NM"}, {"C1", "XA"},
                                   {"RI", "MR"}})
        QTest::newRow(rev) << rev << "5" << "X" << QString(mod) + "5" + rev + "X" << "NW";
}

void TestOrderMessage::derivedNames()
{
    QFETCH(QString, revenue);
    QFETCH(QString, requestNum);
    QFETCH(QString, swfin);
    QFETCH(QString, fileName);
    QFETCH(QString, control);
    QCOMPARE(orderFileName(revenue, requestNum, swfin), fileName);
    QCOMPARE(orderControl(swfin), control);
}

void TestOrderMessage::logRowOfBuiltMessage()
{
    OrderResults r;
    // This is the cancelled request of the message table, so its log row should end with the
    // control CA.
    GetHL7(m_h->db(), OrderRequestRow{"XR", "100203", "240103", "XR240008", "10008", "C", "tbXRRequest"}, {}, r);
    // The placer order number and the order control, so the cancellation pass can find it.
    QCOMPARE(logRows("240103"), QString("10008XR|2024-01-05 14:05:09.000|XR|91|100203|XR240008|CA"));
    // Showing the message again logs again.
    GetHL7(m_h->db(), OrderRequestRow{"XR", "100203", "240103", "XR240008", "10008", "C", "tbXRRequest"}, {}, r);
    // Two calls leave two rows for the admission, so the joined text holds exactly one newline.
    QCOMPARE(logRows("240103").count('\n'), 1);
}

void TestOrderMessage::skippedRequestLogsOnlyARow()
{
    ItemFilters filters;
    // Item 88 of revenue XR is the chest exam of request 10001, so the filter excludes this
    // request.
    filters.exclude = {{"XR", "88"}};
    OrderResults r;
    // The global flag is lowered first, so the check after the call proves that GetHL7 raised it.
    gblSkipHL7 = false;
    GetHL7(m_h->db(), xr10001(), filters, r);
    QVERIFY(gblSkipHL7);
    QVERIFY(r.HL7.isEmpty());
    QVERIFY(r.FName.isEmpty());
    // Even a skipped request reports its revenue and request number.
    QCOMPARE(r.HL7RevenueID, QString("XR"));
    QCOMPARE(r.HL7RequestNum, QString("10001"));
    // The skip row leaves the placer number, the transaction date and the HL7 type empty, but
    // keeps the revenue, item, hospital number and reference number.
    QCOMPARE(logRows("240101"), QString("||XR|88|100201|XR240001|"));
    // Lowered again because the flag is global and would otherwise carry over into later tests.
    gblSkipHL7 = false;
}

void TestOrderMessage::incompleteRowsYieldNothing_data()
{
    QTest::addColumn<OrderRequestRow>("row");
    QTest::addColumn<QString>("trace");
    // An empty request number yields nothing and writes no trace line.
    QTest::newRow("empty request number") << OrderRequestRow{"XR", "100201", "240101", "XR240001", "", "", "tbXRRequest"}
                                          << "";
    // An empty request table name likewise yields nothing silently.
    QTest::newRow("empty table") << OrderRequestRow{"XR", "100201", "240101", "XR240001", "10001", "", ""} << "";
    // A number missing from the table is the only case here that traces, with exactly one line
    // naming the number.
    QTest::newRow("not found") << OrderRequestRow{"XR", "100201", "240101", "XR240001", "99999", "", "tbXRRequest"}
                               << "Get HL7 RequestNum not found 99999";
}

void TestOrderMessage::incompleteRowsYieldNothing()
{
    QFETCH(OrderRequestRow, row);
    QFETCH(QString, trace);
    OrderResults r;
    r.PatName = "kept";
    GetHL7(m_h->db(), row, {}, r);
    QVERIFY(r.HL7.isEmpty());
    QVERIFY(r.FName.isEmpty());
    // None of the three cases writes a log row.
    QCOMPARE(logRows("240101"), QString());
    // One trace line when a trace is expected and none otherwise, so an extra message would fail
    // the test.
    QCOMPARE(TraceModel::log().lines().size(), trace.isEmpty() ? 0 : 1);
    if (!trace.isEmpty())
        QVERIFY(traced(trace));
}

void TestOrderMessage::failingLookUpLeavesItsFieldsEmpty()
{
    // Wraps the demo connection so that chosen statements fail. The traces below show that these
    // failures come back as invalid-object errors.
    FailingConnection failing(m_h->db());
    failing.failOn = {"tbcodoctor", "fn_GetAllergiesHL7"};
    OrderResults r;
    GetHL7(&failing, OrderRequestRow{"XR", "100203", "240103", "XR240008", "10008", "C", "tbXRRequest"}, {}, r);
    // When the doctor look-up fails, the doctor code stays in PV1 with an empty name. When the
    // allergy look-up fails, no AL1 segment appears between PV1 and DG1.
    QVERIFY(r.HL7.contains("PV1||I|^ICU-2|||||1011^|||||||||||240103|\r\nDG1|"));
    // The ordering provider field of ORC is empty because it comes from the same failed doctor
    // look-up.
    QVERIFY(r.HL7.contains("ORC|CA|10008XR|||||||20240105140509|0451^SANTOS^MARIA CLARA DIAZ|||\r\n"));
    // Each failure is traced with the full statement, built by the fixture helpers.
    QVERIFY(traced("Error on GetHL7 Doctor Name Invalid object name " + doctorStatement("1011")));
    QVERIFY(traced("Error on GetHL7 fn_GetAllergiesHL7 Invalid object name " + allergiesStatement("100203")));
    // The rest of the gathering went on: the staff look-up after them was sent.
    QCOMPARE(failing.sent.filter("tbpasswordmain").size(), 1);
}

// A resend from the search (the radiology database's procedure, mode 3) writes the message the
// order generator writes for the same request, but for the message's control id: every request
// of every revenue of the demo hospital, new and cancelled.
void TestOrderMessage::resentOrderIsTheGeneratorsOrder()
{
    // Counts the compared requests, so the final check fails if no revenue yields any request.
    int compared = 0;
    for (const RevenueInfo &revenue : std::as_const(gblRevenues)) {
        // Each revenue names its own request table and status column, aliased as SWFin.
        // IncludeRevenue is pasted raw into the IN list.
        const Recordset requests = m_h->open("SELECT RequestNum, HospNum, IDNum, RefNum, " + revenue.StatusSWFinField
                                             + " AS SWFin FROM RADIOLOGY.." + revenue.RequestTableName
                                             + " WHERE RevenueID IN (" + revenue.IncludeRevenue + ")");
        for (int i = 0; i < requests.recordCount(); ++i) {
            const OrderRequestRow row{revenue.RevenueID, requests.text(i, "HospNum"), requests.text(i, "IDNum"),
                                      requests.text(i, "RefNum"), requests.text(i, "RequestNum"),
                                      requests.text(i, "SWFin"), revenue.RequestTableName};
            OrderResults generated;
            GetHL7(m_h->db(), row, {}, generated);
            // Every demo request must produce a message; the request number is printed when one
            // does not.
            QVERIFY2(!generated.HL7.isEmpty(), qPrintable(row.RequestNum));
            // Mode 3 of the procedure queues the message for one request number and revenue.
            m_h->execute("RADIOLOGY..spRadioHL7Format '3'," + sqlStr(row.RequestNum) + "," + sqlStr(row.RevenueID));
            // The newly queued row is picked out by its empty HL7Status.
            const QString resent = m_h->value("SELECT HL7 FROM Radiology..tbHL7Queue WHERE RequestNum = "
                                              + sqlStr(row.RequestNum) + " AND RevenueID = " + sqlStr(row.RevenueID)
                                              + " AND HL7Status = ''");
            // Both sides are normalised because the two messages carry different clock stamps in
            // MSH-10.
            QCOMPARE(normalised(resent), normalised(generated.HL7));
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

// Supplies main() for this test class.
RELAYON_CORE_TEST_MAIN(TestOrderMessage)
#include "tst_ordermessage.moc"
