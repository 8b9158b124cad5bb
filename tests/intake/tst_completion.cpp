// Completion messages: the RIS exam date written into the department's request table, in
// one transaction, on a demo hospital.

#include "IntakeFixture.h"

#include "Completion.h"

#include <QApplication>
#include <QtTest>

namespace {

QString completion(const QString &hosp, const QString &visit, const QString &request, const QString &modality,
                   const QString &obr22, bool withPv1 = true)
{
    // Twenty-five empty fields make indices 0 to 24 exist, so the join leaves every unset field
    // empty between its pipes and puts the modality last, in OBR-24.
    QStringList obr(25);
    obr[0] = QStringLiteral("OBR");
    obr[2] = request;
    obr[22] = obr22;
    obr[24] = modality;
    // The intake reads the hospital number from PID, the visit from the last PV1 field, the
    // request from ORC and OBR-2, the report time from OBR-22 and the modality from OBR-24.
    QStringList segments{QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3"),
                         QStringLiteral("PID|||") + hosp};
    // With withPv1 false the PV1 segment is left out entirely, rather than sent with an empty
    // visit.
    if (withPv1)
        segments << QStringLiteral("PV1||I|||||||||||||||||") + visit;
    segments << QStringLiteral("ORC|SC|") + request << obr.join(u'|');
    return segments.join(u'\r') + u'\r';
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    // Each test gets its own demo hospital; if signing in failed, the test stops here and shows
    // the session's last error.
    void init()
    {
        m_hospital = std::make_unique<DemoHospital>();
        QVERIFY2(m_hospital->connected(), qPrintable(gblUser->lastError()));
    }
    // Resetting here clears the connection override and the session before the next test builds a
    // new hospital.
    void cleanup() { m_hospital.reset(); }

    // The modality picks the request table; the two US rows differ in patient, request and the
    // case of the modality, and expect different tables.
    void examDate_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statementStart");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("request");
        QTest::newRow("CR") << completion("100201", "240101", "10001", "CR", "20240105140509")
                            << "UPDATE Radiology..tbXRRequest " << "tbXRRequest" << "10001";
        QTest::newRow("US general") << completion("100204", "240104", "20001", "US", "20240105140509")
                                    << "UPDATE Radiology..tbUlRequest " << "tbUlRequest" << "20001";
        QTest::newRow("US obstetric") << completion("100211", "240111", "21001", "us", "20240105140509")
                                      << "UPDATE Radiology..tbOBULRequest " << "tbOBULRequest" << "21001";
    }
    void examDate()
    {
        QFETCH(QString, message);
        QFETCH(QString, statementStart);
        QFETCH(QString, table);
        QFETCH(QString, request);
        DemoHospital &h = *m_hospital;
        QVERIFY(HandleInputComplete(message));
        // matching keeps every recorded statement containing the text, so a count of one shows the
        // update ran exactly once.
        const QStringList updates = h.recorder->matching(QStringLiteral("SET RISExamDate"));
        QCOMPARE(updates.size(), 1);
        // OBR-22 20240105140509 becomes '2024-01-05T14:05:09' in the statement, and the table name
        // is followed by CR LF before SET.
        QVERIFY2(updates[0].startsWith(statementStart + QStringLiteral("\r\nSET RISExamDate = '2024-01-05T14:05:09' WHERE HospNum = '")),
                 qPrintable(updates[0]));
        // Reading back through the server returns its own format, 2024-01-05 14:05:09.000.
        QCOMPARE(h.value(QStringLiteral("SELECT RISExamDate FROM Radiology..") + table
                         + QStringLiteral(" WHERE RequestNum = '") + request + u'\''),
                 QStringLiteral("2024-01-05 14:05:09.000"));
    }

    // A completion whose update changes no request is no success: it is refused (its file is
    // set aside) with the reason shown, and the transaction leaves nothing behind.
    void updatingNoRequestIsRefused_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("table");
        // Each row must reach a request that does not match: a modality routed to another table, a
        // request number not in the table, or a hospital number that does not own the visit.
        QTest::newRow("DX goes to the master table, which lacks the request")
            << completion("100201", "240101", "10001", "DX", "20240105140509") << "tbRequestMaster";
        QTest::newRow("unknown request number")
            << completion("100201", "240101", "99999", "CR", "20240105140509") << "tbXRRequest";
        QTest::newRow("visit of another patient")
            << completion("100299", "240101", "10001", "CR", "20240105140509") << "tbXRRequest";
    }
    void updatingNoRequestIsRefused()
    {
        QFETCH(QString, message);
        QFETCH(QString, table);
        // Refused, not RetryLater: the message is set aside instead of being tried again.
        QCOMPARE(HandleInputCompleteResult(message), Intake::Refused);
        QVERIFY2(MessageBox::instance().text().contains(QStringLiteral(" in Radiology..") + table
                                                         + QStringLiteral(": its exam date is not set")),
                 qPrintable(MessageBox::instance().text()));
        // An empty QString rather than "<no row>" means the request row exists but its exam date
        // is still unset after the rollback.
        QCOMPARE(m_hospital->value(QStringLiteral("SELECT RISExamDate FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")),
                 QString());
    }

    void exactStatement()
    {
        // Type XR names tbXRRequest, and the quote in the request O'1 is doubled to O''1 inside
        // the literal.
        QCOMPARE(ExamDateStatement(QStringLiteral("XR"), QStringLiteral("100201"), QStringLiteral("240101"),
                                   QStringLiteral("O'1"), QStringLiteral("2024-01-05T14:05:09")),
                 QStringLiteral("UPDATE Radiology..tbXRRequest \r\nSET RISExamDate = '2024-01-05T14:05:09' WHERE HospNum = "
                                "'100201' and IDNum = '240101' and RequestNum = 'O''1'"));
    }

    // An empty OBR-22 takes the server's clock.
    void emptyReportTimeIsNow()
    {
        // Two seconds of slack on each side, because the stored time comes from the server's clock
        // and not from this test's.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QVERIFY(HandleInputComplete(completion("100201", "240101", "10001", "CR", QString())));
        const QDateTime stored = QDateTime::fromString(
            m_hospital->value(QStringLiteral("SELECT RISExamDate FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")),
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(stored.isValid());
        QVERIFY(stored >= before && stored <= QDateTime::currentDateTime().addSecs(2));
    }

    // A failing update is rolled back and reported as a failure, so the file is tried again.
    void failingUpdate()
    {
        DemoHospital &h = *m_hospital;
        // The recorder throws a DbError with failPassing false on the update, which the intake
        // reports as RetryLater.
        h.recorder->failOn = QStringLiteral("SET RISExamDate");
        QCOMPARE(HandleInputCompleteResult(completion("100201", "240101", "10001", "CR", "20240105140509")),
                 Intake::RetryLater);
        QVERIFY(MessageBox::instance().text().contains(QStringLiteral("Simulated failure of the server")));
        QCOMPARE(h.value(QStringLiteral("SELECT RISExamDate FROM Radiology..tbXRRequest WHERE RequestNum = '10001'")),
                 QString());
        // With failOn cleared, the same message succeeds, so the failure left no lock or partial
        // state behind.
        h.recorder->failOn.clear();
        QVERIFY(HandleInputComplete(completion("100201", "240101", "10001", "CR", "20240105140509")));
    }

    // A message without PV1 does not take the visit of the message before it (and so finds
    // no request to update).
    void withoutPV1AfterOneWithPV1()
    {
        DemoHospital &h = *m_hospital;
        QVERIFY(HandleInputComplete(completion("100201", "240101", "10001", "CR", "20240105140509")));
        // Clearing drops the first message's statements, so only the second message's update is
        // counted.
        h.recorder->statements.clear();
        QCOMPARE(HandleInputCompleteResult(completion("100201", "240101", "10001", "CR", "20240105140509", false)),
                 Intake::Refused);
        const QStringList updates = h.recorder->matching(QStringLiteral("SET RISExamDate"));
        QCOMPARE(updates.size(), 1);
        // An empty IDNum shows the visit 240101 from the previous message was not reused.
        QVERIFY2(updates[0].contains(QStringLiteral("and IDNum = '' and")), qPrintable(updates[0]));
    }

    void oneLineUpdatesNothing()
    {
        // A message of only an MSH segment counts as handled and writes no exam date.
        QVERIFY(HandleInputComplete(QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3")));
        QVERIFY(m_hospital->recorder->matching(QStringLiteral("RISExamDate")).isEmpty());
    }

private:
    std::unique_ptr<DemoHospital> m_hospital;
};

RELAYON_TEST_MAIN(TestCompletion)
#include "tst_completion.moc"
