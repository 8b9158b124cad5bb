// HandleInput: the walk of a result message, the values it derives and the stored-procedure
// statement it sends, on a demo hospital.

#include "IntakeFixture.h"

#include "IntakeConnection.h"
#include "MessageDef.h"
#include "Completion.h"
#include "ResultIntake.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

namespace {

// Name of the stored procedure. The tests find its calls among the recorded statements by this
// text, and make the recorder fail on it to break the procedure path.
const QString kProcedure = QStringLiteral("spRadio_SaveHL7Result");
// Text by which the instrument-flag statements are picked out of the recorded statements.
const QString kInsFlag = QStringLiteral("Lab_Barcode_SaveInsFlag");

// Fields of the procedure call expected for a default ResultMessage on the procedure path. Each
// walk row copies it and changes only what its message changes.
struct Expected {
    QString saveCode = QStringLiteral("XR");
    QString hospNum = QStringLiteral("100201");
    QString idNum = QStringLiteral("240101");
    QString requestNum = QStringLiteral("10001XR");
    QString serviceCode = QStringLiteral("CR88");
    QString serviceText = QStringLiteral("CHEST PA");
    QString doctor = QStringLiteral("1010");
    QString radiologist = QStringLiteral("1001");
    // The report carries its own quotes because call() puts %9 into the statement without adding
    // any, unlike the other values.
    QString report = QStringLiteral("'Both lung fields are clear.\r\nIMPRESSION: Normal chest.'");

    QString call() const
    {
        // QString::arg with nine strings fills %1 to %9 in order, and %8 appears twice, so the
        // radiologist code is written in two places. The three times and the two staff names are
        // fixed, so call() only fits messages whose dates and staff match the defaults. The first
        // time is the message time cut to the minute, as hl7SqlDateToMinute gives for
        // 20240105140509.
        return QStringLiteral("RADIOLOGY..[spRadio_SaveHL7Result] '%1','%2','%3','%4','%5','%6',"
                              "'2024-01-05T14:05:00','2024-01-05T13:10:00','2024-01-05T12:30:00','%7','%8','%8',%9,"
                              "'DELA CRUZ, JUAN','VILLANUEVA, MARK'")
            .arg(saveCode, hospNum, idNum, requestNum, serviceCode, serviceText, doctor, radiologist, report);
    }
};

// Builds an ultrasound message for a given patient, visit and request. Service code and text stay
// at the defaults, which is why the expected ultrasound calls keep CR88 and CHEST PA; the
// attending doctor 1010 matches Expected::doctor.
ResultMessage ultrasound(const QString &hosp, const QString &visit, const QString &request)
{
    ResultMessage m;
    m.pid = QStringLiteral("PID|||") + hosp + QStringLiteral("||PATIENT^DEMO");
    m.pv1 = QStringLiteral("PV1||I|401||||1010^MERCADO^ELISA||||||||||||") + visit;
    m.orc = QStringLiteral("ORC|RE|") + request + QStringLiteral("|||||||20240105123000");
    m.modality = QStringLiteral("US");
    return m;
}

} // namespace

// One demo hospital serves every test function, so rows stored by one function are still there in
// the next. init resets only the recorder and the globals, which is why
// instrumentFlagsAreSavedWithTheResult counts rows before it starts.
class TestHandleInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_hospital = std::make_unique<DemoHospital>();
        // A failure here stops the whole test case, since every function uses this hospital; the
        // connection error is printed with it.
        QVERIFY2(m_hospital->connected(), qPrintable(gblUser->lastError()));
    }
    void cleanupTestCase() { m_hospital.reset(); }
    // Every function starts with an empty statement list, no failing statement, failures that are
    // neither passing nor silent, gblChkRIS at 1 and the stored-procedure state 0. Functions that
    // need another setting change it after this.
    void init()
    {
        m_hospital->recorder->statements.clear();
        m_hospital->recorder->failOn.clear();
        m_hospital->recorder->failPassing = false;
        m_hospital->recorder->answering = true;
        gblChkRIS = 1;
        SetWithoutSPState(0);
    }

    // Only a fault of the message sends its file aside (Refused); a failure of the moment (the
    // database busy, locked, full, a time-out) or a database that does not answer leaves it
    // for a retry (Fault), on both storage paths and for completions.
    void failuresCountByTheirKind_data()
    {
        // Each row picks a storage path (0 procedure, 1 direct) and how the recorder fails:
        // passing marks a failure of the moment, and answering says whether the database answers
        // at all. The last two columns are the Intake results expected for a result and then for a
        // completion.
        QTest::addColumn<int>("withoutSP");
        QTest::addColumn<bool>("passing");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("completion");
        // Three rows per path, six in all. Only a refusal from an answering database gives Refused
        // for a result, and the completion in that case gives RetryLater.
        for (const int path : {0, 1}) {
            const QByteArray p = path ? " (direct)" : " (stored procedure)";
            QTest::newRow("refused by a database that answers" + p) << path << false << true << int(Intake::Refused)
                                                                    << int(Intake::RetryLater);
            QTest::newRow("busy, locked or full" + p) << path << true << true << int(Intake::Fault)
                                                      << int(Intake::Fault);
            QTest::newRow("the database does not answer" + p) << path << false << false
                                                               << int(Intake::Fault) << int(Intake::Fault);
        }
    }
    void failuresCountByTheirKind()
    {
        QFETCH(int, withoutSP);
        QFETCH(bool, passing);
        QFETCH(bool, answering);
        QFETCH(int, result);
        QFETCH(int, completion);
        SetWithoutSPState(qint16(withoutSP));
        RecordingConnection &db = *m_hospital->recorder;
        db.failPassing = passing;
        db.answering = answering;
        // The failing statement differs by path: the direct path is broken at its history-table
        // statement, the procedure path at the procedure call.
        db.failOn = withoutSP ? QStringLiteral("RADIOLOGY..tbXRResultHistory") : kProcedure;
        qint16 hmode = 0;
        QCOMPARE(int(HandleInputResult(ResultMessage().build(), hmode)), result);
        // Only a Fault keeps a description to check; the text is the one the recorder's simulated
        // failure gives.
        if (result == int(Intake::Fault))
            QCOMPARE(LastFaultDescription(), QStringLiteral("Simulated failure of the server"));
        // The completion is made to fail at its exam-date update while the row's passing and
        // answering settings stay, so it meets the same kind of failure.
        db.failOn = QStringLiteral("SET RISExamDate");
        // A completion message (ORM with ORC status SC) for request 10001 of the same patient and
        // visit.
        const QString done = QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3\r"
                                            "PID|||100201\rPV1||I|||||||||||||||||240101\rORC|SC|10001\r"
                                            "OBR||10001||||||||||||||||||||20240105140509||CR\r");
        QCOMPARE(int(HandleInputCompleteResult(done)), completion);
    }

    // A message that is no message is told apart before it reaches the intake; the last
    // segment's terminator tells a file cut short.
    void messageFileChecks_data()
    {
        // message: NotAnHL7Message gives an empty text for the bytes; ended: LastSegmentEnded
        // finds the last segment terminated.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("ended");
        QTest::newRow("CR") << QByteArray("MSH|^~\\&|RIS\rPID|1\r") << true << true;
        // An LF ends a segment too, and the frame end after the last LF does not make the file
        // count as cut.
        QTest::newRow("LF, frame end after") << QByteArray("MSH|^~\\&|RIS\nPID|1\n\x1c\r") << true << true;
        QTest::newRow("cut in a segment") << QByteArray("MSH|^~\\&|RIS\rOBX|1|TX|||Both lung") << true << false;
        // Blanks after unterminated text do not make the segment ended.
        QTest::newRow("trailing blanks after the cut") << QByteArray("MSH|^~\\&|RIS\rOBX|1|TX  ") << true << false;
        // A file that opens with a batch header still counts as a message.
        QTest::newRow("batch header") << QByteArray("FHS|^~\\&|RIS\rMSH|^~\\&|RIS\r") << true << true;
        // The segment name at the start must be upper case.
        QTest::newRow("lower case") << QByteArray("msh|^~\\&|RIS\r") << false << true;
        // The length 7 makes QByteArray keep the embedded NUL bytes instead of stopping at the
        // first one.
        QTest::newRow("NUL inside") << QByteArray("MSX\0\0\0\r", 7) << false << true;
    }
    void messageFileChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, message);
        QFETCH(bool, ended);
        QCOMPARE(NotAnHL7Message(bytes).isEmpty(), message);
        QCOMPARE(LastSegmentEnded(bytes), ended);
    }

    void walk_data()
    {
        // woSP selects the storage state, chkRIS sets gblChkRIS, and flagCalls lists the
        // instrument-flag statements expected, in order.
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint16>("woSP");
        QTest::addColumn<int>("chkRIS");
        QTest::addColumn<QString>("procedureCall"); // empty: nothing stored
        QTest::addColumn<QStringList>("flagCalls");

        const ResultMessage base;
        const Expected xr;
        QTest::newRow("ORU through the procedure") << base.build() << qint16(0) << 1 << xr.call() << QStringList();
        // Characters put before MSH must not change the statement sent.
        QTest::newRow("leading byte order mark")
            << QStringLiteral("\u00EF\u00BB\u00BF") + base.build() << qint16(0) << 1 << xr.call() << QStringList();

        ResultMessage orm;
        orm.msh.replace(QStringLiteral("ORU^R01"), QStringLiteral("ORM^O01"));
        // A message of another type is still handled, since walk requires HandleInput to give
        // true, but nothing reaches the procedure.
        QTest::newRow("ORM walked, nothing stored") << orm.build() << qint16(0) << 1 << QString() << QStringList();
        QTest::newRow("ACK walked, nothing stored")
            << QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ACK|MSG0001|P|2.3\rMSA|AA|MSG0001\r")
            << qint16(0) << 1 << QString() << QStringList();
        // The MSH segment alone, with no CR, is handled without storing anything.
        QTest::newRow("one line without CR") << base.msh << qint16(0) << 1 << QString() << QStringList();

        ResultMessage six = base;
        // The radiologist code is taken from the fourth component of the interpreter field. Here
        // 100199 is cut to its first four characters, 1001, the default radiologist, so the
        // default call is expected.
        six.interpreter = QStringLiteral("X^^Y^100199");
        QTest::newRow("radiologist code of six characters cut to four") << six.build() << qint16(0) << 1 << xr.call()
                                                                       << QStringList();
        ResultMessage two = base;
        // A shorter code is kept whole: ^^^12 gives 12.
        two.interpreter = QStringLiteral("^^^12");
        Expected xr2 = xr;
        xr2.radiologist = QStringLiteral("12");
        QTest::newRow("radiologist code of two characters") << two.build() << qint16(0) << 1 << xr2.call() << QStringList();

        ResultMessage dx = base;
        // A lower-case modality on the default X-ray request still gives the XR call.
        dx.modality = QStringLiteral("dx");
        QTest::newRow("modality dx in lower case") << dx.build() << qint16(0) << 1 << xr.call() << QStringList();

        ResultMessage nmr = base;
        // Request 40001, without a suffix, gives the save code MI and goes into the statement as
        // given.
        nmr.modality = QStringLiteral("NMR");
        nmr.orc = QStringLiteral("ORC|RE|40001|||||||20240105123000");
        Expected mi = xr;
        mi.saveCode = QStringLiteral("MI");
        mi.requestNum = QStringLiteral("40001");
        QTest::newRow("NMR saved as MI") << nmr.build() << qint16(0) << 1 << mi.call() << QStringList();
        // The procedure is given the revenue whose request table holds the request, whatever
        // the modality says: an MRI modality on an X-ray request is saved as X-ray.
        ResultMessage nmrOnXRay = base;
        nmrOnXRay.modality = QStringLiteral("NMR");
        QTest::newRow("NMR on an X-ray request saved as XR") << nmrOnXRay.build() << qint16(0) << 1 << xr.call()
                                                             << QStringList();

        // The annex CT's request is in the annex's table: the procedure files it there.
        ResultMessage annex = base;
        // Patient, visit, request and service all change. The save code P4 follows the request
        // 70001P4, while radiologist, doctor and times keep their defaults.
        annex.pid = QStringLiteral("PID|||100216||DE LEON^ANTONIO");
        annex.pv1 = QStringLiteral("PV1||I|ICU-2||||1010^MERCADO^ELISA||||||||||||24000116B");
        annex.orc = QStringLiteral("ORC|RE|70001P4|||||||20240105123000");
        annex.serviceCode = QStringLiteral("CT70");
        annex.serviceText = QStringLiteral("CT ANGIOGRAPHY");
        annex.modality = QStringLiteral("CT");
        Expected p4 = xr;
        p4.saveCode = QStringLiteral("P4");
        p4.hospNum = QStringLiteral("100216");
        p4.idNum = QStringLiteral("24000116B");
        p4.requestNum = QStringLiteral("70001P4");
        p4.serviceCode = QStringLiteral("CT70");
        p4.serviceText = QStringLiteral("CT ANGIOGRAPHY");
        QTest::newRow("annex CT saved as P4") << annex.build() << qint16(0) << 1 << p4.call() << QStringList();

        // Both ultrasound rows use modality US; only the request number, 20001 or 21001, decides
        // between the save codes US and WC.
        Expected us = xr;
        us.saveCode = QStringLiteral("US");
        us.hospNum = QStringLiteral("100204");
        us.idNum = QStringLiteral("240104");
        us.requestNum = QStringLiteral("20001");
        QTest::newRow("US general request") << ultrasound(us.hospNum, us.idNum, us.requestNum).build() << qint16(0) << 1
                                            << us.call() << QStringList();
        Expected ob = us;
        ob.saveCode = QStringLiteral("WC");
        ob.hospNum = QStringLiteral("100211");
        ob.idNum = QStringLiteral("240111");
        ob.requestNum = QStringLiteral("21001");
        QTest::newRow("US obstetric request") << ultrasound(ob.hospNum, ob.idNum, ob.requestNum).build() << qint16(0) << 1
                                              << ob.call() << QStringList();

        // State 2 stores nothing at all, yet the message counts as handled and gblRequestNum stays
        // empty.
        QTest::newRow("w/o SP grayed stores nothing") << base.build() << qint16(2) << 1 << QString() << QStringList();

        ResultMessage lab = base;
        // Two NTE segments, but only one flag statement is expected. Its sample 10001XR reads as
        // no number and goes in unpadded, as the placer-order row of instrumentFlagSampleNumber
        // shows.
        lab.extraSegments << QStringLiteral("NTE|6||Hemolysed") << QStringLiteral("NTE|2||Not the last OBX");
        // With gblChkRIS 0 the flag statement is sent along with the procedure call; the same
        // message with gblChkRIS 1 in the next row sends none.
        QTest::newRow("laboratory NTE flag on")
            << lab.build() << qint16(0) << 0 << xr.call()
            << QStringList{QStringLiteral("Laboratory..Lab_Barcode_SaveInsFlag 'MEDAVIS','10001XR','','Hemolysed'")};
        QTest::newRow("laboratory NTE flag off (RIS side)") << lab.build() << qint16(0) << 1 << xr.call() << QStringList();

        ResultMessage quote = base;
        quote.reportLines = QStringList{QStringLiteral("O'Brien sign is absent.")};
        Expected quoted = xr;
        // The apostrophe is doubled inside the quoted report.
        quoted.report = QStringLiteral("'O''Brien sign is absent.'");
        QTest::newRow("report with an apostrophe") << quote.build() << qint16(0) << 1 << quoted.call() << QStringList();
    }

    // OBR-2 padded to eight digits as a sample number; a text that reads as no whole number a
    // sample could have stays as it is (never rounded from infinity or 1e300).
    void instrumentFlagSampleNumber_data()
    {
        // Rows give OBR-2 and the sample text expected in the statement. For example, 4711 becomes
        // 00004711, -12 keeps its sign before eight digits, 12.6 rounds up to 00000013, and a
        // longer number keeps its length instead of being cut.
        QTest::addColumn<QString>("obr2");
        QTest::addColumn<QString>("sample");
        QTest::newRow("number") << "4711" << "00004711";
        QTest::newRow("negative") << "-12" << "-00000012";
        QTest::newRow("decimal rounded") << "12.6" << "00000013";
        QTest::newRow("longer than eight digits") << "123456789012" << "123456789012";
        QTest::newRow("placer order number") << "10001XR" << "10001XR";
        QTest::newRow("huge") << "1e300" << "1e300";
        QTest::newRow("beyond a double") << "1e400" << "1e400";
        QTest::newRow("infinity") << "inf" << "inf";
        QTest::newRow("negative infinity") << "-inf" << "-inf";
        QTest::newRow("not a number") << "nan" << "nan";
        QTest::newRow("empty") << "" << "";
    }
    void instrumentFlagSampleNumber()
    {
        QFETCH(QString, obr2);
        QFETCH(QString, sample);
        // The sample is quoted with sqlStr, so each row states only the text between the quotes.
        QCOMPARE(InstrumentFlagStatement("LIS1", obr2, "note"),
                 "Laboratory..Lab_Barcode_SaveInsFlag 'LIS1'," + sqlStr(sample) + ",'','note'");
    }

    // The instrument flags of a message are saved with its result, in one unit: a result that
    // fails saves no flag, and handled again it saves each flag once.
    void instrumentFlagsAreSavedWithTheResult()
    {
        // Counts flag rows for the sample 10001XR. The shared hospital may already hold some from
        // earlier functions, so only the change from this count is checked.
        const QString flags = QStringLiteral("SELECT 1 FROM Laboratory..tbLabInstrumentFlag WHERE SampleNo = '10001XR'");
        const int before = m_hospital->count(flags);
        ResultMessage lab;
        lab.extraSegments << QStringLiteral("NTE|6||Hemolysed");
        // gblChkRIS 0 turns flag saving on, as in walk's laboratory rows.
        gblChkRIS = 0;
        m_hospital->recorder->failOn = kProcedure;
        qint16 hmode = 0;
        // The procedure call fails, so the message is not handled, and since the flag shares its
        // unit, no flag row is added.
        QVERIFY(!HandleInput(lab.build(), hmode));
        QCOMPARE(m_hospital->count(flags), before);
        m_hospital->recorder->failOn.clear();
        // Handled again without the failure, the message adds exactly one flag row, not one per
        // attempt.
        QVERIFY(HandleInput(lab.build(), hmode));
        QCOMPARE(m_hospital->count(flags), before + 1);
    }

    void walk()
    {
        QFETCH(QString, message);
        QFETCH(qint16, woSP);
        QFETCH(int, chkRIS);
        QFETCH(QString, procedureCall);
        QFETCH(QStringList, flagCalls);
        SetWithoutSPState(woSP);
        gblChkRIS = qint16(chkRIS);

        // No row produces -7, so the check on stored rows shows that a stored result set hmode to
        // 0.
        qint16 hmode = -7;
        QVERIFY(HandleInput(message, hmode));

        // Only the procedure calls are compared; other statements the walk sends are not checked
        // here.
        const QStringList calls = m_hospital->recorder->matching(kProcedure);
        if (procedureCall.isEmpty()) {
            // On failure the unexpected calls are printed one per line.
            QVERIFY2(calls.isEmpty(), qPrintable(calls.join(u'\n')));
            // init does not clear gblRequestNum and earlier rows set it, so an empty value here
            // shows the walk clears it when nothing is stored.
            QVERIFY(gblRequestNum.isEmpty());
        } else {
            QCOMPARE(calls, QStringList{procedureCall});
            QCOMPARE(hmode, qint16(0));
            QVERIFY(!gblRequestNum.isEmpty());
        }
        QCOMPARE(m_hospital->recorder->matching(kInsFlag), flagCalls);
        // Checked after every row, including those with NTE segments: the fourth NTE entry of the
        // shared input definition is empty once the walk ends.
        QVERIFY(MessageDef::instance().input.NTE[3].isEmpty());
    }

    // The procedure stores the result in the request's tables, and the window gets the
    // numbers it files the message under.
    void procedurePathStores()
    {
        qint16 hmode = 0;
        QVERIFY(HandleInput(ResultMessage().build(), hmode));
        // On this path gblRequestNum keeps the suffix of ORC-2, 10001XR, while the tables are read
        // under 10001; the direct path gives 10001 instead.
        QCOMPARE(gblRequestNum, QStringLiteral("10001XR"));
        QCOMPARE(gblHospNum, QStringLiteral("100201"));
        QCOMPARE(m_hospital->value(QStringLiteral("SELECT RadTech FROM Radiology..tbXRResult WHERE RequestNum = '10001'")),
                 QStringLiteral("0460"));
        QCOMPARE(m_hospital->value(QStringLiteral("SELECT SWFin FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")),
                 QStringLiteral("Y"));
    }

    // A message without PV1 must not carry the visit and doctor of the message before it.
    void messageWithoutPV1AfterOneWithPV1()
    {
        qint16 hmode = 0;
        // The first message sets visit and doctor. The statement list is then cleared so that only
        // the second message's call is compared.
        QVERIFY(HandleInput(ResultMessage().build(), hmode));
        ResultMessage noPv1;
        noPv1.pv1.clear();
        Expected e;
        // Without PV1 the visit number and the attending doctor go in as empty texts.
        e.idNum.clear();
        e.doctor.clear();
        m_hospital->recorder->statements.clear();
        QVERIFY(HandleInput(noPv1.build(), hmode));
        QCOMPARE(m_hospital->recorder->matching(kProcedure), QStringList{e.call()});
    }

    void failureIsReported()
    {
        // The failing procedure must leave both globals empty. The error trace must hold the
        // function name, the failure text and the start of the statement, and the message box must
        // get the prefix checked below.
        m_hospital->recorder->failOn = kProcedure;
        qint16 hmode = 0;
        QVERIFY(!HandleInput(ResultMessage().build(), hmode));
        QVERIFY(gblRequestNum.isEmpty());
        QVERIFY(gblHospNum.isEmpty());
        const QString trace = TraceModel::error().text();
        QVERIFY2(trace.contains(QStringLiteral("HandleInput Simulated failure of the server RADIOLOGY..[spRadio_SaveHL7Result] 'XR'")),
                 qPrintable(trace));
        QVERIFY(MessageBox::instance().text().contains(QStringLiteral("RELAYON HandeInput: ")));
    }

    // A date that is no date stops the message instead of storing garbage.
    void malformedDateFails()
    {
        ResultMessage m;
        // The message time becomes 2024130514, whose month would be 13; the message fails before
        // any procedure call is recorded.
        m.msh.replace(QStringLiteral("20240105140509"), QStringLiteral("2024130514"));
        qint16 hmode = 0;
        QVERIFY(!HandleInput(m.build(), hmode));
        QVERIFY(m_hospital->recorder->matching(kProcedure).isEmpty());
    }

    // A second message started from an event handler while the first one is walked is
    // refused; the first one goes on undisturbed.
    // The walk runs to its end without processing events; a message handed in while another is
    // being walked waits (Busy) and touches neither the database nor the other's results.
    void walkProcessesNoEventsAndABusyIntakeWaits()
    {
        bool ran = false;
        // A zero-delay timer fires only when events are processed, so ran still being false after
        // HandleInput shows the walk processed none.
        QTimer::singleShot(0, this, [&] { ran = true; });
        qint16 hmode = 0;
        QVERIFY(HandleInput(ResultMessage().build(), hmode));
        QVERIFY(!ran);
        // Setting the flag through intakeBusy() makes the intake look held by another walk.
        intakeBusy() = true;
        ResultMessage other;
        other.orc = QStringLiteral("ORC|RE|10002XR|||||||20240105123000");
        QCOMPARE(HandleInputResult(other.build(), hmode), Intake::Busy);
        intakeBusy() = false;
        // The refused message leaves the first message's request number and adds no procedure
        // call.
        QCOMPARE(gblRequestNum, QStringLiteral("10001XR"));
        QCOMPARE(m_hospital->recorder->matching(kProcedure).size(), 1);
        // QTRY_VERIFY runs the event loop until the timer has fired, so it cannot fire during a
        // later function.
        QTRY_VERIFY(ran);
    }

    // While a walk holds the intake, a result and a completion alike wait (Busy) and send no
    // statement; a refused walk or claim leaves the holder's claim as it was, and the intake is
    // free again once the holder ends.
    void aHeldIntakeMakesResultsAndCompletionsWait_data()
    {
        QTest::addColumn<bool>("completion");
        QTest::newRow("result") << false;
        QTest::newRow("completion") << true;
    }
    void aHeldIntakeMakesResultsAndCompletionsWait()
    {
        QFETCH(bool, completion);
        // Gives either a completion or a default result, so both rows check the same rules.
        const auto walk = [completion] {
            qint16 hmode = 0;
            return completion ? HandleInputCompleteResult(QStringLiteral(
                                    "MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3\r"
                                    "PID|||100201\rPV1||I|||||||||||||||||240101\rORC|SC|10001\r"
                                    "OBR||10001||||||||||||||||||||20240105140509||CR\r"))
                              : HandleInputResult(ResultMessage().build(), hmode);
        };
        {
            // The holder claims the intake for its scope; its destructor frees it at the closing
            // brace.
            const IntakeClaim holder;
            QVERIFY(holder.claimed());
            QCOMPARE(walk(), Intake::Busy);
            // A second claim while the intake is held is refused. Being a temporary, it ends at
            // once without freeing the holder's claim.
            QVERIFY(!IntakeClaim().claimed());
            QVERIFY(intakeBusy());
            // Neither the refused walk nor the refused claim sent any statement.
            QVERIFY(m_hospital->recorder->statements.isEmpty());
        }
        QVERIFY(!intakeBusy());
        // After the holder's scope the same walk runs to Done and leaves the intake free again.
        QCOMPARE(walk(), Intake::Done);
        QVERIFY(!intakeBusy());
    }

    void dateTexts_data()
    {
        QTest::addColumn<QString>("hl7");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("exam");
        // hl7SqlDateToMinute drops the seconds (14:05:09 gives 14:05:00), hl7SqlDateToSecond keeps
        // them, and a date alone gives midnight for both.
        QTest::newRow("full, the result date to the minute")
            << "20240105140509" << "2024-01-05T14:05:00" << "2024-01-05T14:05:09";
        QTest::newRow("morning hour") << "20241231090000" << "2024-12-31T09:00:00" << "2024-12-31T09:00:00";
        QTest::newRow("date alone is midnight") << "20240105" << "2024-01-05T00:00:00" << "2024-01-05T00:00:00";
    }
    void dateTexts()
    {
        QFETCH(QString, hl7);
        QFETCH(QString, result);
        QFETCH(QString, exam);
        QCOMPARE(hl7SqlDateToMinute(hl7), result);
        QCOMPARE(hl7SqlDateToSecond(hl7), exam);
    }

    // The builders make the statements of the corpus, word for word.
    void statementsAreTheCorpusStatements()
    {
        // The report text has an apostrophe and ends in CR LF, so the corpus statement covers
        // quoting and line ends.
        ResultValues v;
        v.saveCode = QStringLiteral("XR");
        v.hospNum = QStringLiteral("100201");
        v.idNum = QStringLiteral("240101");
        v.requestNum = QStringLiteral("10001XR");
        v.serviceCode = QStringLiteral("CR88");
        v.serviceText = QStringLiteral("CHEST PA");
        v.messageTime = QStringLiteral("20240105140509");
        v.reportStatusTime = QStringLiteral("20240105131000");
        v.transactionTime = QStringLiteral("20240105123000");
        v.attendingDoctor = QStringLiteral("1010");
        v.radiologistCode = QStringLiteral("1001");
        v.reportText = QStringLiteral("O'Brien sign is absent.\r\n");
        v.radiographer = QStringLiteral("DELA CRUZ, JUAN");
        v.resident = QStringLiteral("VILLANUEVA, MARK");
        // gblLISId is global and stays set after this function.
        gblLISId = QStringLiteral("MEDAVIS");
        QCOMPARE(SaveResultStatement(v), testsupport::corpusStatement("SaveResultStatement"));
        QCOMPARE(InstrumentFlagStatement("MEDAVIS", "4711", "Hemolysed"),
                 testsupport::corpusStatement("InstrumentFlagStatement"));
        // ExamDateStatement takes the request number without its suffix. Its CR LF pairs are
        // removed before the comparison.
        QCOMPARE(ExamDateStatement("XR", "100201", "240101", "10001", "2024-01-05T14:05:09").remove("\r\n"),
                 testsupport::corpusStatement("ExamDateStatement"));
    }

private:
    // Made in initTestCase and reset in cleanupTestCase, so it lives across all functions.
    std::unique_ptr<DemoHospital> m_hospital;
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
RELAYON_TEST_MAIN(TestHandleInput)
#include "tst_handleinput.moc"
