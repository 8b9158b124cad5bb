// The workstation links and the result poll in one process, as the program runs them: the
// links name a turn's files in the result directory before their flush, and the poll, on the
// application's thread, may look at the directory at any moment. A slow flush (the fault shim)
// holds a turn in flight while the poll runs: the poll leaves its file, takes it at once when the
// turn has settled durable, and never takes one that the turn then takes back and answers "AE".

#include "CommLog.h"
#include "FaultShim.h"
#include "Globals.h"
#include "MessagePolls.h"
#include "TestSupport.h"
#include "WorkstationLinks.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray oru(const QByteArray &id)
{
    return "\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|" + id + "|P|2.3\rPID|1||100201\r"
           "OBX|1|NM|GLU||5.5|mmol/L\r\x1c\r";
}

bool collect(QTcpSocket &socket, QByteArray &into)
{
    into += socket.readAll();
    return true;
}

} // namespace

class TestLinkTurn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aFileIsTakenOnlyOnceItsTurnHasSettled_data();
    void aFileIsTakenOnlyOnceItsTurnHasSettled();

private:
    void pass();
    QStringList resultFiles() const { return QDir(gblResultDir).entryList({"*.hl7"}, QDir::Files); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessagePolls> m_polls;
    QStringList m_taken; // the messages the intake was handed
};

void TestLinkTurn::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString results = m_dir->filePath("results");
    QDir().mkpath(results);
    gblConnectionMode = false; // socket mode: the links store, the result poll takes
    gblResultDir = gblCompletedDir = gblRequestDir = gblMoveFileDir = results;
    gblMoveFile = false;
    gblHostIP = "127.0.0.1";
    gblResultPort = "0";
    gblMessageTypeACK = "ACK";
    gblAlarmEnabled = false;
    gblAutoReconnect = false;
    m_taken.clear();
    m_polls = std::make_unique<MessagePolls>(nullptr, m_dir->filePath("Relayon_Intake.journal"));
    m_polls->tmrStart.stop();
    m_polls->settleMs = 0; // a file is taken at the first look: only the turn in flight holds it back
    m_polls->handleInput = [this](const QString &text, bool) {
        m_taken << text;
        return Intake::Done;
    };
    m_polls->lastResult = [](QString &h, QString &p, QString &r) { h = p = r = QString(); };
    m_polls->enableDisconnectAndExit = nullptr;
    // The timed pass does not come within the test: what is taken is taken by a pass the test
    // runs, or because the links' turn settled.
    m_polls->tmrGetResult.setInterval(3600 * 1000);
    m_polls->startPolls(true, false);
}

void TestLinkTurn::cleanup()
{
    m_polls.reset();
}

void TestLinkTurn::pass()
{
    QSignalSpy finished(m_polls.get(), &MessagePolls::passFinished);
    m_polls->resultPoll();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
}

void TestLinkTurn::aFileIsTakenOnlyOnceItsTurnHasSettled_data()
{
    QTest::addColumn<bool>("flushed"); // the slow flush succeeds in the end, or fails
    QTest::newRow("the slow flush succeeds") << true;
    QTest::newRow("the slow flush fails") << false;
}

void TestLinkTurn::aFileIsTakenOnlyOnceItsTurnHasSettled()
{
    QFETCH(bool, flushed);
    // Set before the links' thread runs (the shim reads its settings at every call): the first
    // flush of the result directory (its descriptor opened on the directory), which comes once
    // the message's file is written, flushed and closed under its name, takes 1.5 s, then is
    // made or fails. (While the file is still open for writing the poll would not take it.)
    faultshim::Fault fault("fsync", "*/results");
    fault.slow(1500, flushed);
    WorkstationLinks links;
    links.ListenResultPort(0);
    QVERIFY(links.isListening());
    QTcpSocket ws;
    ws.connectToHost(QHostAddress::LocalHost, links.listeningPort());
    QVERIFY(ws.waitForConnected(5000));

    ws.write(oru("INFLIGHT1"));
    // The file is there under its name, its flush under way: a pass now leaves it.
    QTRY_COMPARE_WITH_TIMEOUT(resultFiles().size(), 1, 5000);
    pass();
    QByteArray ack;
    collect(ws, ack);
    QVERIFY2(ack.isEmpty(), "the turn settled before the pass: the slow flush is too short for this machine");
    QCOMPARE(m_taken, QStringList());

    QTRY_VERIFY_WITH_TIMEOUT(collect(ws, ack) && ack.endsWith("\x1c\r"), 10000);
    QCOMPARE(fault.failed(), QStringList{"fsync " + gblResultDir});
    if (flushed) {
        QVERIFY2(ack.contains("\rMSA|AA|INFLIGHT1|"), ack.constData());
    } else {
        // Taken back and answered "AE": the workstation sends it again, and that one is stored.
        QVERIFY2(ack.contains("\rMSA|AE|INFLIGHT1|"), ack.constData());
        QVERIFY(resultFiles().isEmpty());
        ack.clear();
        ws.write(oru("INFLIGHT1"));
        QTRY_VERIFY_WITH_TIMEOUT(collect(ws, ack) && ack.contains("\rMSA|AA|INFLIGHT1|"), 5000);
        pass();
    }
    // Taken once, without waiting for the timed pass.
    QTRY_COMPARE_WITH_TIMEOUT(m_taken.size(), 1, 5000);
    QVERIFY(m_taken[0].contains("|ORU^R01|INFLIGHT1|"));
    QTRY_VERIFY_WITH_TIMEOUT(resultFiles().isEmpty(), 5000);
    QCOMPARE(m_taken.size(), 1);
}

RELAYON_FAULT_TEST_MAIN(TestLinkTurn)
#include "tst_linkturn.moc"
