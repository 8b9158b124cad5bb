// The acknowledgement header and the server queries: byte-exact headers over a connection
// that answers with a fixed server time, the fallback control id, failing queries, and the
// same operations against the demo hospital.

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "HL7Header.h"
#include "SessionConnection.h"
#include "Hospital.h"
#include "MessageDef.h"
#include "ServerMonitor.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Answers the statements of the header with fixed values; fails the statements asked to.
class FakeConnection : public Connection {
public:
    // Answer to the server time query. Tests store either a QDateTime or the text form the
    // embedded hospital returns, and the formatting must handle both.
    QVariant serverTime = QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9));
    // Rows for the control id query. The default single row 12345 gives the counter id. An empty
    // list, or a row holding a null QVariant, sends GetMSH to its time-based fallback id.
    QList<QVariantList> controlRows{{12345}};
    QStringList failing; // statements that throw
    // Every statement received, in order, including the ones that then throw. send records a
    // statement before checking whether it should fail.
    QStringList sent;

    // Only the two statements the header needs are answered. Any other statement sent through open
    // throws, so an unexpected query shows up as a failure.
    Recordset open(const QString &sql) override
    {
        send(sql);
        if (sql == u"Select getdate() as ServerDateTime")
            return Recordset({"ServerDateTime"}, {{serverTime}});
        if (sql == u"Laboratory..Lab_Barcode_GetControlID")
            return Recordset({"MsgCtrlID"}, controlRows);
        throw DbError("unexpected statement " + sql);
    }
    // Records the statement and reports zero rows; it throws only for statements listed in
    // failing.
    int execute(const QString &sql) override { send(sql); return 0; }
    void beginTrans() override {}
    void commitTrans() override {}
    void rollbackTrans() override {}
    void setCommandTimeout(int) override {}
    QString connectionString() const override { return QString(); }
    QString serverName() const override { return QStringLiteral("fake"); }

private:
    // The thrown text is the same "Communication link failure on <statement>" that
    // failingQueriesFallBackAndReport expects in the message box and the error log.
    void send(const QString &sql)
    {
        sent << sql;
        if (failing.contains(sql))
            throw DbError("Communication link failure on " + sql);
    }
};

// Returns an empty string when the log does not exist, which is the case until something is
// reported, because init deletes it before each test.
QString errorLog()
{
    QFile f(commLogFile(kLogError));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

// Most tests route the session's queries to m_fake through the override. demoHospital and
// checkSero clear the override so their queries reach the demo hospital logged into in
// initTestCase.
class TestHeader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void header_data();
    void header();
    void acknowledgement();
    void serverDateTime_data();
    void serverDateTime();
    void failingQueriesFallBackAndReport_data();
    void failingQueriesFallBackAndReport();
    void serverClockKeepsTheOffset();

    void demoHospital();
    void checkSero_data();
    void checkSero();

private:
    // Replaced by a fresh instance in init, so each test starts with the default time, one counter
    // row, no failing statements and an empty sent list.
    FakeConnection m_fake;
    QTemporaryDir m_hospital;
};

void TestHeader::initTestCase()
{
    // A fixed US English locale makes locale-dependent outputs such as "1/5/2024" and "January 05,
    // 2024" match on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    hospitaldb::Hospital::create(m_hospital.path(), true);
    // The Server setting points the login below at the freshly created demo hospital in the
    // temporary directory.
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_hospital.path());
    gblUser = std::make_unique<UserSession>();
    gblUser->LoginUser("operator", "relayon");
    QVERIFY2(gblUser->Connected(), qPrintable(gblUser->lastError()));
}

void TestHeader::cleanupTestCase()
{
    gblUser.reset();
}

void TestHeader::init()
{
    m_fake = FakeConnection();
    // From here on, the header functions query the fake instead of the demo hospital.
    setSessionConnectionOverride(&m_fake);
    // Defaults for each case: CR line endings, ids with the "C" suffix, counter at zero and no
    // automatic reconnect.
    gblConnectionMode = false;
    gblNumericMsgControlId = false;
    gblMsgCount = 0;
    gblAutoReconnect = false;
    // Clearing earlier reports lets the tests assert on exactly what this test reported.
    MessageBox::instance().clear();
    QFile::remove(commLogFile(kLogError));
}

void TestHeader::cleanup()
{
    setSessionConnectionOverride(nullptr);
    // A failing query test turns on the server warning and may leave its alarm timer running, so
    // both are reset here.
    ServerMonitor::instance().Show_Warning_Symbol(false);
    ServerMonitor::instance().tmrAlarm.stop();
}

void TestHeader::header_data()
{
    QTest::addColumn<QString>("msgCtrlId");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<QList<QVariantList>>("controlRows");
    QTest::addColumn<int>("countBefore");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("countAfter");

    // Field 6 is the fake's fixed server time 2024-01-05 14:05:09. Field 9, the control id, sits
    // between head and tail.
    const QString head = "MSH|^~\\&|KALDRA||ZAZ_LAB||20240105140509||ORM^O01|";
    const QString tail = "|P|2.3|||ER|AL||8859/1|";
    const QList<QVariantList> counter{{12345}};
    const QList<QVariantList> noRow;
    QTest::newRow("given id") << "MSG1" << false << false << counter << 3 << head + "MSG1" + tail + "\r" << 3;
    // In file mode the header ends with CR LF instead of CR alone.
    QTest::newRow("given id, file mode") << "MSG1" << false << true << counter << 3 << head + "MSG1" + tail + "\r\n"
                                         << 3;
    // The counter value is zero-padded to 13 digits and followed by "C": 12345 gives
    // "0000000012345C".
    QTest::newRow("counter with C") << "" << false << false << counter << 3 << head + "0000000012345C" + tail + "\r"
                                    << 3;
    QTest::newRow("counter, numeric ids") << "" << true << false << counter << 3
                                          << head + "0000000012345" + tail + "\r" << 3;
    // A value already 13 digits long is used as it stands.
    QTest::newRow("thirteen digits get no zeros")
        << "" << true << false << QList<QVariantList>{{Q_INT64_C(9876543210123)}} << 0
        << head + "9876543210123" + tail + "\r" << 0;
    // With no counter row, the id is the server minute "202401051405" plus the local count as two
    // digits, "00", and the count then goes 0 to 1.
    QTest::newRow("fallback at 0") << "" << false << false << noRow << 0 << head + "20240105140500" + tail + "\r"
                                   << 1;
    QTest::newRow("fallback at 7") << "" << false << false << noRow << 7 << head + "20240105140507" + tail + "\r"
                                   << 8;
    QTest::newRow("fallback at 10") << "" << false << false << noRow << 10 << head + "20240105140510" + tail + "\r"
                                    << 11;
    // At 60 the id still carries "60", and the count then wraps to 0 instead of going to 61.
    QTest::newRow("fallback at 60 wraps") << "" << true << false << noRow << 60
                                          << head + "20240105140560" + tail + "\r" << 0;
    // A row whose value is null counts as no row.
    QTest::newRow("counter without a value falls back")
        << "" << false << false << QList<QVariantList>{{QVariant()}} << 7 << head + "20240105140507" + tail + "\r"
        << 8;
}

void TestHeader::header()
{
    QFETCH(QString, msgCtrlId);
    QFETCH(bool, numeric);
    QFETCH(bool, fileMode);
    QFETCH(QList<QVariantList>, controlRows);
    QFETCH(int, countBefore);
    QFETCH(QString, expected);
    QFETCH(int, countAfter);
    gblNumericMsgControlId = numeric;
    gblConnectionMode = fileMode;
    gblMsgCount = qint16(countBefore);
    m_fake.controlRows = controlRows;

    QCOMPARE(GetMSH("ORM^O01", msgCtrlId), expected);
    QCOMPARE(int(gblMsgCount), countAfter);
    // Splitting at '|' puts "MSH" at index 0, so index 9 is the control id that GetMSH also keeps
    // in gblMsgCtrlID.
    QCOMPARE(gblMsgCtrlID, expected.split(u'|').at(9));
    // The counter path increments the id first and then reads it.
    QStringList statements{"Laboratory..Lab_Barcode_IncrementControlID", "Laboratory..Lab_Barcode_GetControlID"};
    if (!msgCtrlId.isEmpty())
        statements.clear(); // a given id touches nothing but the server time
    // Only the fallback moves the count, and it needs its own time query. For "fallback at 7" the
    // fake sees increment, read, time, time.
    if (gblMsgCount != countBefore)
        statements << "Select getdate() as ServerDateTime"; // the fallback id's time
    // The header's own timestamp is always the last query.
    statements << "Select getdate() as ServerDateTime";
    QCOMPARE(m_fake.sent, statements);
    QVERIFY(MessageBox::instance().lines().isEmpty());
}

void TestHeader::acknowledgement()
{
    // The MSA is the code and the id followed by four empty fields.
    QCOMPARE(GetMSA("AA", "0000000012345C"), QString("MSA|AA|0000000012345C||||\r"));
    gblConnectionMode = true; // the MSA always ends with CR alone
    QCOMPARE(GetMSA("AE", ""), QString("MSA|AE|||||\r"));

    // What a workstation link sends back for a received message.
    gblConnectionMode = false;
    // A reply framed as MLLP frames it: VT before the message, FS and CR after it.
    const QString ack = QChar(kVT) + GetMSH(gblMessageTypeACK, "C77") + GetMSA("AA", "C77") + QChar(kFS) + QChar(kCR);
    QCOMPARE(ack, QString("\vMSH|^~\\&|KALDRA||ZAZ_LAB||20240105140509||ORM^O01|C77|P|2.3|||ER|AL||8859/1|\r"
                          "MSA|AA|C77||||\r\x1c\r"));
}

void TestHeader::serverClockKeepsTheOffset()
{
    ServerClock &clock = ServerClock::instance();
    clock.reset();
    // The server runs two hours ahead: the clock follows it without asking again.
    m_fake.serverTime = QDateTime::currentDateTime().addSecs(7200);
    // One query to the server stores the offset between its clock and the local one. The
    // two-second margin allows for time passing during the test.
    QVERIFY(clock.refresh());
    QVERIFY(qAbs(clock.offsetMs() - 7200 * 1000) < 2000);
    // Clearing the log lets the check below show that now() and GetMSHAt send no query.
    m_fake.sent.clear();
    QVERIFY(qAbs(QDateTime::currentDateTime().addSecs(7200).secsTo(clock.now())) <= 2);
    // A header at the clock's time with the message's control id asks the database nothing.
    const QString time = formatServerDateTime(clock.now(), 0);
    // GetMSHAt takes the time it is given, and the other fields come from the globals.
    QCOMPARE(GetMSHAt("ACK", "C9", time),
             "MSH|^~\\&|KALDRA||" + gblLISId + "||" + time + "||ACK|C9|P|" + gblHL7Version + "|||" + gblAccAckType
                 + "|" + gblAppAckType + "||8859/1|\r");
    QVERIFY(m_fake.sent.isEmpty());

    // The server away: the failure is reported, the last offset stays.
    m_fake.failing << "Select getdate() as ServerDateTime";
    // A failed refresh returns false and keeps the previous offset instead of zeroing it.
    QVERIFY(!clock.refresh());
    QVERIFY(qAbs(clock.offsetMs() - 7200 * 1000) < 2000);
    QVERIFY(errorLog().contains("Communication link failure"));
    // Until an offset is known the local clock stands in.
    clock.reset();
    QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(clock.now())) <= 1);
}

void TestHeader::serverDateTime_data()
{
    QTest::addColumn<QVariant>("server");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    const QVariant afternoon = QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9));
    // Text with milliseconds gives the same digits as a QDateTime, truncated to whole seconds.
    const QVariant morning = QString("2024-01-05 09:05:09.250"); // as the embedded hospital reads
    QTest::newRow("0") << afternoon << 0 << "20240105140509";
    QTest::newRow("1") << afternoon << 1 << "01/05/2024 14";
    QTest::newRow("2") << afternoon << 2 << "14";
    QTest::newRow("3") << afternoon << 3 << "202401051405";
    // Mode 4 gives the date alone, without leading zeros, in the US order fixed by initTestCase.
    QTest::newRow("4") << afternoon << 4 << "1/5/2024";
    QTest::newRow("5") << afternoon << 5 << "14";
    // A mode outside 0 to 5 is formatted like mode 0.
    QTest::newRow("other") << afternoon << 9 << "20240105140509";
    QTest::newRow("text 0") << morning << 0 << "20240105090509";
    QTest::newRow("text 1") << morning << 1 << "01/05/2024 09";
    QTest::newRow("text 2") << morning << 2 << "09";
    // Mode 5 drops the hour's leading zero ("9"), whereas mode 2 keeps it ("09").
    QTest::newRow("text 5") << morning << 5 << "9";
}

void TestHeader::serverDateTime()
{
    QFETCH(QVariant, server);
    QFETCH(int, mode);
    QFETCH(QString, text);
    m_fake.serverTime = server;
    QCOMPARE(GetServerDateTime(qint16(mode)), text);

    // formatDT on an empty text takes the server's time and writes it back.
    QString empty;
    const QString formatted = MessageDef::formatDT(empty, 3);
    QCOMPARE(empty, GetServerDateTime(0));
    // Only the date part is checked, as the rest of format 3's output is not fixed here.
    QVERIFY(formatted.startsWith("January 05, 2024 "));
}

void TestHeader::failingQueriesFallBackAndReport_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("counter increment") << "Laboratory..Lab_Barcode_IncrementControlID";
    QTest::newRow("counter read") << "Laboratory..Lab_Barcode_GetControlID";
    QTest::newRow("server time") << "Select getdate() as ServerDateTime";
}

void TestHeader::failingQueriesFallBackAndReport()
{
    QFETCH(QString, failing);
    m_fake.failing << failing;
    if (failing.startsWith("Select"))
        m_fake.controlRows.clear(); // no counter: the fallback id needs the time too
    // Whichever statement fails, the id falls back to the local count, which is expected to go
    // from 7 to 8.
    gblMsgCount = 7;
    // The local clock is sampled on both sides of the call, because a second or minute may turn
    // over while the header is built.
    const QDateTime before = QDateTime::currentDateTime();
    const QString msh = GetMSH("ORM^O01", "");
    const QDateTime after = QDateTime::currentDateTime();

    // The header is still built: the local counter's id, and the server's or the workstation's time.
    const QStringList fields = msh.split(u'|');
    // 18 separators give 19 pieces. The last piece is the trailing "\r".
    QCOMPARE(fields.size(), 19);
    QCOMPARE(int(gblMsgCount), 8);
    // The fallback id is a 12-digit minute stamp plus the two-digit count: 12 + 2 = 14 characters.
    QVERIFY(fields[9].endsWith("07"));
    QCOMPARE(fields[9].size(), 14);
    if (failing.startsWith("Select")) {
        QVERIFY(fields[6] == before.toString("yyyyMMddHHmmss") || fields[6] == after.toString("yyyyMMddHHmmss"));
        QVERIFY(fields[9] == before.toString("yyyyMMddHHmm") + "07" || fields[9] == after.toString("yyyyMMddHHmm") + "07");
    } else {
        // Only a counter query failed, so the server time 20240105140509 still supplies field 6,
        // and its minute plus "07" forms the id.
        QCOMPARE(fields[6], QString("20240105140509"));
        QCOMPARE(fields[9], QString("20240105140507"));
    }

    const QString description = "Communication link failure on " + failing;
    // Message box lines carry the "RELAYON:" prefix followed by two blanks.
    QVERIFY(MessageBox::instance().lines().contains("RELAYON:  " + description));
    const QString log = errorLog();
    // The error log entry names RELAYON as sender, receiver and socket, and type 3. The
    // description follows after a blank line.
    QVERIFY(log.contains("Sender: RELAYON\r\nReceiver: RELAYON\r\nType: 3\r\nSocket: RELAYON\r\n"));
    QVERIFY(log.contains("\r\n\r\n" + description + "\r\n"));
    QVERIFY(ServerMonitor::instance().warningVisible()); // ReportServerError ran
}

void TestHeader::demoHospital()
{
    // Without the override, the session's queries reach the demo hospital.
    setSessionConnectionOverride(nullptr);
    // The demo counter starts at 12345 and advances once per header.
    const QString first = GetMSH("ORM^O01", "");
    const QString second = GetMSH("ORM^O01", "");
    QCOMPARE(first.split(u'|').at(9), QString("0000000012346C"));
    QCOMPARE(second.split(u'|').at(9), QString("0000000012347C"));
    // The time comes from the real server, so it is matched as any 14 digits, while every other
    // field must match exactly.
    QVERIFY(QRegularExpression("^MSH\\|\\^~\\\\&\\|KALDRA\\|\\|ZAZ_LAB\\|\\|\\d{14}\\|\\|ORM\\^O01\\|0000000012347C"
                               "\\|P\\|2\\.3\\|\\|\\|ER\\|AL\\|\\|8859/1\\|\\r$")
                .match(second)
                .hasMatch());
    const QDateTime server = QDateTime::fromString(GetServerDateTime(0), "yyyyMMddHHmmss");
    QVERIFY(server.isValid());
    // The demo hospital's time is the machine's own, so it should lie within a few seconds of the
    // local clock.
    QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTime())) < 5);
    QVERIFY(MessageBox::instance().lines().isEmpty());

    // The serology question of the OBX parser goes to the hospital.
    MessageDef md;
    // For a serology test such as HBSAG, the OBX value keeps everything after '^'. For GLU it is
    // cut at the first '^', leaving "5.5".
    QVERIFY(md.IsSegment("OBX|1|ST|HBSAG||POS^2.1"));
    QVERIFY(md.getSegment("OBX|1|ST|HBSAG||POS^2.1", 1));
    QCOMPARE(md.input.OBX[5], QString("POS^2.1"));
    QVERIFY(md.getSegment("OBX|1|NM|GLU||5.5^x", 1));
    QCOMPARE(md.input.OBX[5], QString("5.5"));
}

void TestHeader::checkSero_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("serology");
    QTest::newRow("serology test") << "HBSAG" << true;
    // The code is matched regardless of letter case and surrounding blanks.
    QTest::newRow("any case, blanks around") << " hbsag " << true;
    QTest::newRow("retired test") << "VDRL" << false;
    QTest::newRow("chemistry") << "GLU" << false;
    QTest::newRow("empty") << "" << false;
    // A code containing quotes is looked up as plain text: it finds no test, and no error is
    // reported.
    QTest::newRow("apostrophes are data") << "X' OR '1'='1" << false;
}

void TestHeader::checkSero()
{
    QFETCH(QString, code);
    QFETCH(bool, serology);
    // CheckSero asks the demo hospital, not the fake.
    setSessionConnectionOverride(nullptr);
    QCOMPARE(CheckSero(code), serology);
}

RELAYON_CORE_TEST_MAIN(TestHeader)
#include "tst_header.moc"
