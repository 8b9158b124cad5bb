// The direct storage of a radiology result ("w/o SP" ticked) on a demo hospital: result
// row, history, status, nursing records, and the one transaction around them.

#include "IntakeFixture.h"

#include "EmbeddedConnection.h"
#include "ResultIntake.h"
#include "ResultStorage.h"

#include <QApplication>
#include <QtTest>

// Each test function gets a fresh demo hospital in init and loses it in cleanup, so stored rows do
// not carry between functions.
class TestResultStorage : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_hospital = std::make_unique<DemoHospital>();
        QVERIFY2(m_hospital->connected(), qPrintable(gblUser->lastError()));
        // State 1 selects direct storage, the "w/o SP" path, for every function.
        SetWithoutSPState(1);
    }
    void cleanup() { m_hospital.reset(); }

    // First and second result of one request: one result row, updated; two history rows.
    void firstAndSecondResult()
    {
        DemoHospital &h = *m_hospital;
        qint16 hmode = 0;
        QVERIFY(HandleInput(ResultMessage().build(), hmode));
        // On the direct path hmode ends at 1, and gblRequestNum is the request without its suffix:
        // 10001 for 10001XR.
        QCOMPARE(hmode, qint16(1));
        QCOMPARE(gblRequestNum, QStringLiteral("10001"));
        QCOMPARE(gblHospNum, QStringLiteral("100201"));
        QCOMPARE(gblPatientName, QStringLiteral("SANTOS^ANA"));

        // Same request with another report: the result row is updated in place, so the
        // Interpretation read below is the second report.
        ResultMessage second;
        second.reportLines = QStringList{QStringLiteral("Addendum: small effusion.")};
        QVERIFY(HandleInput(second.build(), hmode));

        const Recordset rs = h.query(QStringLiteral("SELECT * FROM Radiology..tbXRResult WHERE RequestNum = '10001'"));
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.field(QStringLiteral("HospNum")), QStringLiteral("100201"));
        QCOMPARE(rs.field(QStringLiteral("IDNum")), QStringLiteral("240101"));
        // The result row holds 88 where the history row holds CR88 for the same service code.
        QCOMPARE(rs.field(QStringLiteral("ItemCode")), QStringLiteral("88"));
        QCOMPARE(rs.field(QStringLiteral("ExamTaken")), QStringLiteral("CHEST PA"));
        QCOMPARE(rs.field(QStringLiteral("RadCode")), QStringLiteral("1001"));
        QCOMPARE(rs.field(QStringLiteral("VerifyById")), QStringLiteral("1001"));
        QCOMPARE(rs.field(QStringLiteral("RequestDoctorCode")), QStringLiteral("1010"));
        QCOMPARE(rs.field(QStringLiteral("RadTech")), QStringLiteral("0460"));
        QCOMPARE(rs.field(QStringLiteral("RoomID")), QStringLiteral("301-A"));
        QCOMPARE(rs.field(QStringLiteral("ResultDate")), QStringLiteral("2024-01-05 13:10:00.000"));
        // MEDAVIS: verified at the message time
        QCOMPARE(rs.field(QStringLiteral("VerifyDate")), QStringLiteral("2024-01-05 14:05:00.000"));
        QCOMPARE(rs.field(QStringLiteral("ExamDate")), QStringLiteral("2024-01-05 12:30:00.000"));
        QCOMPARE(rs.field(QStringLiteral("Interpretation")), QStringLiteral("Addendum: small effusion."));
        // TransDate depends on the clock, so only its presence is checked.
        QVERIFY(!rs.field(QStringLiteral("TransDate")).isEmpty());

        const Recordset hist = h.query(
            QStringLiteral("SELECT * FROM Radiology..tbXRResultHistory WHERE RequestNum = '10001' ORDER BY HistoryID"));
        // Each result adds a history row, both with Version 1, and the first keeps the first
        // report.
        QCOMPARE(hist.recordCount(), 2);
        QCOMPARE(hist.text(0, QStringLiteral("ItemCode")), QStringLiteral("CR88"));
        QCOMPARE(hist.text(0, QStringLiteral("Version")), QStringLiteral("1"));
        QCOMPARE(hist.text(1, QStringLiteral("Version")), QStringLiteral("1"));
        QCOMPARE(hist.text(0, QStringLiteral("Interpretation")),
                 QStringLiteral("Both lung fields are clear.\r\nIMPRESSION: Normal chest."));

        // The request is marked SWFin Y, the log book gets status W with the radiologist 1001 as
        // ResultBy, and the communication file gets X.
        QCOMPARE(h.value(QStringLiteral("SELECT SWFin FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")),
                 QStringLiteral("Y"));
        QCOMPARE(h.value(QStringLiteral("SELECT RecordStatus + '/' + ResultBy FROM STATION..tbNurseLogBook "
                                        "WHERE RequestNum = '10001'")),
                 QStringLiteral("W/1001"));
        QCOMPARE(h.value(QStringLiteral("SELECT RecordStatus FROM STATION..tbNurseCommunicationFile "
                                        "WHERE RequestNum = '10001'")),
                 QStringLiteral("X"));
    }

    // The obstetric ultrasound result goes into the women's table with only its own columns,
    // without history or status; the nursing records are still updated.
    void womensUltrasound()
    {
        DemoHospital &h = *m_hospital;
        ResultMessage m;
        // Request 21001WC is read back under 21001 in the women's table.
        m.pid = QStringLiteral("PID|||100211||GARCIA^LIZA");
        m.pv1 = QStringLiteral("PV1||I|402||||1012^DOC^ONE||||||||||||240111");
        m.orc = QStringLiteral("ORC|RE|21001WC|||||||20240105123000");
        m.serviceCode = QStringLiteral("US21");
        m.serviceText = QStringLiteral("TRANSVAGINAL ULTRASOUND (OB)");
        m.modality = QStringLiteral("US");
        qint16 hmode = 0;
        QVERIFY(HandleInput(m.build(), hmode));

        const Recordset rs = h.query(QStringLiteral("SELECT * FROM Radiology..tbULWomensResultOB WHERE RequestNum = '21001'"));
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.field(QStringLiteral("SonologistID")), QStringLiteral("1001"));
        QCOMPARE(rs.field(QStringLiteral("ResultDate")), QStringLiteral("2024-01-05 13:10:00.000"));
        // The women's table gets no HospNum or RadCode; the radiologist code 1001 goes to
        // SonologistID instead.
        QVERIFY(rs.field(QStringLiteral("HospNum")).isEmpty());
        QVERIFY(rs.field(QStringLiteral("RadCode")).isEmpty());
        QCOMPARE(h.count(QStringLiteral("SELECT RequestNum FROM Radiology..tbULWomensResultOBHistory WHERE RequestNum = '21001'")), 0);
        QCOMPARE(h.value(QStringLiteral("SELECT RecordStatus FROM STATION..tbNurseLogBook WHERE RequestNum = '21001'")),
                 QStringLiteral("W"));
        // No status update of the obstetric request table is recorded.
        QVERIFY(h.recorder->matching(QStringLiteral("tbOBULRequest   SET")).isEmpty());
    }

    void reportText_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");
        QTest::newRow("tilde") << "Normal heart.~Clear lungs." << QStringLiteral("Normal heart.\r\u001CClear lungs.");
        QTest::newRow("cut before Radiographer") << "Normal.\r\nRadiographer: X" << "Normal.\r\n";
        QTest::newRow("radiographer in lower case kept") << "radiographer noted motion" << "radiographer noted motion";
        QTest::newRow("escaped line break") << "Line one\\X0D\\\\X0A\\Line two" << "Line one\rLine two";
    }
    void reportText()
    {
        QFETCH(QString, report);
        QFETCH(QString, stored);
        QCOMPARE(StoredReportText(report), stored);
    }

    // The rewritten report with an apostrophe reaches the table whole.
    void reportRewrittenAndStored()
    {
        ResultMessage m;
        // Both rewrites apply to one report: the tilde is replaced and the Radiographer part is
        // cut, while the apostrophe reaches Interpretation as one character.
        m.reportLines = QStringList{QStringLiteral("O'Brien sign absent.~Radiographer on duty")};
        qint16 hmode = 0;
        QVERIFY(HandleInput(m.build(), hmode));
        QCOMPARE(m_hospital->value(QStringLiteral("SELECT Interpretation FROM Radiology..tbXRResult WHERE RequestNum = '10001'")),
                 QStringLiteral("O'Brien sign absent.\r\u001C"));
    }

    void outpatientVisitIsOPD()
    {
        ResultMessage m;
        m.pid = QStringLiteral("PID|||T000301||REYES^MARK");
        // PV1-2 is O here, and the result row's RoomID becomes OPD; no recorded statement touches
        // the patient table.
        m.pv1 = QStringLiteral("PV1||O|||||1014^ABAD^VICTOR||||||||||||24000301B");
        m.orc = QStringLiteral("ORC|RE|10003XR|||||||20240105123000");
        qint16 hmode = 0;
        QVERIFY(HandleInput(m.build(), hmode));
        QCOMPARE(m_hospital->value(QStringLiteral("SELECT RoomID FROM Radiology..tbXRResult WHERE RequestNum = '10003'")),
                 QStringLiteral("OPD"));
        QCOMPARE(m_hospital->recorder->matching(QStringLiteral("Patient_Data..tbPatient")), QStringList());
    }

    // Not stored, and not taken as handled: the file goes to "failed" instead of away.
    void departmentWithoutRevenueStoresNothingAndFails()
    {
        ResultMessage m;
        // A lower-case modality on a request no revenue holds; the log names the modality in upper
        // case.
        m.modality = QStringLiteral("ot");
        m.orc = QStringLiteral("ORC|RE|99998|||||||20240105123000");
        qint16 hmode = 0;
        QVERIFY(!HandleInput(m.build(), hmode));
        QVERIFY(TraceModel::log().text().contains(QStringLiteral("Handle input, revenue not found OT")));
        // No INSERT or UPDATE is recorded, and gblRequestNum stays empty.
        QVERIFY(m_hospital->recorder->matching(QStringLiteral("INSERT")).isEmpty());
        QVERIFY(m_hospital->recorder->matching(QStringLiteral("UPDATE")).isEmpty());
        QVERIFY(gblRequestNum.isEmpty());
    }

    // A result is stored only under the revenue whose request table holds its request, found
    // by the request number when the modality names another department (an annex CT, a
    // catheterization, a revenue without a modality); the request's own status is set. With
    // no such revenue nothing is stored and the file goes to "failed".
    void resultsFiledWithTheirRequest_data()
    {
        QTest::addColumn<QString>("request");     // ORC-2
        QTest::addColumn<QString>("patient");     // PID-3
        QTest::addColumn<QString>("visit");       // PV1-19
        QTest::addColumn<QString>("modality");    // OBR-24
        QTest::addColumn<QString>("resultTable"); // where it is stored; empty: nowhere
        QTest::addColumn<QString>("requestTable");
        QTest::addColumn<QString>("stored"); // the request number it is stored under
        // The stored number is ORC-2 without its suffix, for example 70001 for 70001P4.
        QTest::newRow("X-ray") << "10001XR" << "100201" << "240101" << "CR" << "tbXRResult" << "tbXRRequest" << "10001";
        QTest::newRow("annex CT, modality CT") << "70001P4" << "100216" << "24000116B" << "CT" << "tbResultMaster"
                                               << "tbRequestMaster" << "70001";
        QTest::newRow("catheterization, modality XA") << "80001C1" << "100216" << "24000116B" << "XA"
                                                      << "tbResultMaster" << "tbRequestMaster" << "80001";
        QTest::newRow("radiation oncology, no modality") << "90001R1" << "100221" << "24000121B" << ""
                                                         << "tbResultMaster" << "tbRequestMaster" << "90001";
        // An unknown modality does not stop storage when the X-ray request table holds the
        // request.
        QTest::newRow("unknown modality on an X-ray request") << "10001XR" << "100201" << "240101" << "OT"
                                                              << "tbXRResult" << "tbXRRequest" << "10001";
        // Both rows without a result table expect nothing stored anywhere and the message not
        // handled.
        QTest::newRow("a request no revenue holds") << "99999XR" << "100201" << "240101" << "CR" << "" << "" << "";
        QTest::newRow("unknown modality, unknown request") << "99998" << "100201" << "240101" << "OT" << "" << "" << "";
    }
    void resultsFiledWithTheirRequest()
    {
        QFETCH(QString, request);
        QFETCH(QString, patient);
        QFETCH(QString, visit);
        QFETCH(QString, modality);
        QFETCH(QString, resultTable);
        QFETCH(QString, requestTable);
        QFETCH(QString, stored);
        DemoHospital &h = *m_hospital;
        ResultMessage m;
        m.pid = QStringLiteral("PID|||") + patient + QStringLiteral("||DE LEON^ANTONIO");
        m.pv1 = QStringLiteral("PV1||I|301-A||||1010^MERCADO^ELISA||||||||||||") + visit;
        m.orc = QStringLiteral("ORC|RE|") + request + QStringLiteral("|||||||20240105123000");
        m.modality = modality;
        // Every result table, once: the result is in one of them or in none.
        QStringList tables;
        for (const RevenueInfo &r : std::as_const(gblRevenues))
            if (!tables.contains(r.ResultTableName))
                tables << r.ResultTableName;
        // Counts rows under both forms of the request number, the full ORC-2 and
        // PlacerRequestNumber's form, so a row stored under either is seen.
        auto rowsOf = [&](const QString &table) {
            return h.count(QStringLiteral("SELECT 1 FROM Radiology..") + table + QStringLiteral(" WHERE RequestNum IN (")
                           + sqlStr(request) + u',' + sqlStr(PlacerRequestNumber(request)) + u')');
        };
        // Rows are compared with counts taken before the message, so rows the demo data already
        // holds do not affect the result.
        QHash<QString, int> before;
        for (const QString &t : std::as_const(tables))
            before.insert(t, rowsOf(t));

        qint16 hmode = 0;
        const bool handled = HandleInput(m.build(), hmode);
        for (const QString &t : std::as_const(tables))
            QCOMPARE(rowsOf(t), before.value(t) + (t == resultTable ? 1 : 0));
        if (resultTable.isEmpty()) {
            QVERIFY(!handled);
            QVERIFY2(TraceModel::error().text().contains(QStringLiteral("is not stored: no revenue's request table holds "
                                                                         "the request")),
                     qPrintable(TraceModel::error().text()));
            QVERIFY(h.recorder->matching(QStringLiteral("INSERT")).isEmpty());
            QVERIFY(h.recorder->matching(QStringLiteral("UPDATE")).isEmpty());
            QVERIFY(gblRequestNum.isEmpty());
            return;
        }
        QVERIFY(handled);
        QCOMPARE(gblRequestNum, stored);
        // The request's own table is marked SWFin Y under the stored number.
        QCOMPARE(h.value(QStringLiteral("SELECT SWFin FROM Radiology..") + requestTable + QStringLiteral(" WHERE RequestNum = ")
                         + sqlStr(stored)),
                 QStringLiteral("Y"));
    }

    // An update of the request's status that changes no row (a server that refuses it, a request
    // gone meanwhile) fails the unit: nothing of the result stays, stored and unmarked.
    void statusUpdateThatChangesNoRowFails()
    {
        DemoHospital &h = *m_hospital;
        // The trigger needs the embedded database behind the connection, so the test requires an
        // EmbeddedConnection.
        auto *embedded = dynamic_cast<EmbeddedConnection *>(gblUser->SQLConnection());
        QVERIFY(embedded);
        // RAISE(IGNORE) in a BEFORE UPDATE trigger makes SQLite skip the update without an error,
        // so the status update succeeds while changing no row.
        embedded->hospital().exec(QStringLiteral("CREATE TEMP TRIGGER keepStatus BEFORE UPDATE OF SWFin ON "
                                                 "Radiology.tbXRRequest BEGIN SELECT RAISE(IGNORE); END"));
        qint16 hmode = 0;
        QVERIFY(!HandleInput(ResultMessage().build(), hmode));
        QVERIFY2(TraceModel::error().text().contains(QStringLiteral("The status of request 10001 in RADIOLOGY..tbXRRequest "
                                                                     "was not set: the update changed no row")),
                 qPrintable(TraceModel::error().text()));
        // Neither the result row nor the history row written before the status update remains.
        QCOMPARE(h.count(QStringLiteral("SELECT 1 FROM Radiology..tbXRResult WHERE RequestNum = '10001'")), 0);
        QCOMPARE(h.count(QStringLiteral("SELECT 1 FROM Radiology..tbXRResultHistory WHERE RequestNum = '10001'")), 0);
        // The trigger is dropped so no later statement on this connection meets it.
        embedded->hospital().exec(QStringLiteral("DROP TRIGGER temp.keepStatus"));
    }


    // A failure in the middle (the status update, after the result and history rows) leaves
    // nothing of the result behind, and the report names the step.
    void failureRollsEverythingBack_data()
    {
        // failOn is the text the recorder fails on; step is the text the error trace must contain.
        // For the nurse log book the trace is checked for FROM STATION..tbNurseLogBook, not the
        // UPDATE text that fails.
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QString>("step");
        QTest::newRow("status update") << "UPDATE  RADIOLOGY..tbXRRequest" << "UPDATE  RADIOLOGY..tbXRRequest";
        QTest::newRow("nurse log book") << "UPDATE STATION..tbNurseLogBook" << "FROM STATION..tbNurseLogBook";
    }
    void failureRollsEverythingBack()
    {
        QFETCH(QString, failOn);
        QFETCH(QString, step);
        DemoHospital &h = *m_hospital;
        h.recorder->failOn = failOn;
        qint16 hmode = 0;
        QVERIFY(!HandleInput(ResultMessage().build(), hmode));
        // After the failure the result and history rows are gone, and SWFin reads back as an empty
        // text.
        QCOMPARE(h.count(QStringLiteral("SELECT RequestNum FROM Radiology..tbXRResult WHERE RequestNum = '10001'")), 0);
        QCOMPARE(h.count(QStringLiteral("SELECT RequestNum FROM Radiology..tbXRResultHistory WHERE RequestNum = '10001'")), 0);
        QCOMPARE(h.value(QStringLiteral("SELECT SWFin FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")), QString());
        QVERIFY(gblRequestNum.isEmpty());
        QVERIFY2(TraceModel::error().text().contains(step), qPrintable(TraceModel::error().text()));

        // The same message goes through once the server answers again.
        h.recorder->failOn.clear();
        QVERIFY(HandleInput(ResultMessage().build(), hmode));
        // Exactly one history row after the retry shows the failed attempt left none behind.
        QCOMPARE(h.count(QStringLiteral("SELECT RequestNum FROM Radiology..tbXRResultHistory WHERE RequestNum = '10001'")), 1);
    }

private:
    // Made in init and reset in cleanup, once per test function.
    std::unique_ptr<DemoHospital> m_hospital;
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
RELAYON_TEST_MAIN(TestResultStorage)
#include "tst_resultstorage.moc"
