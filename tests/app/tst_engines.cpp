// The engines belong to the application: a window closed while its engine is in the middle of a
// pass neither crashes nor leaves a unit half done, and the main window's close stops them all
// between two units. Engines that run side by side never run inside each other's transaction.

#include "AppHooks.h"
#include "Engines.h"
#include "Database.h"
#include "DemoRis.h"
#include "ForwardingConnection.h"
#include "frmBrowse.h"
#include "Globals.h"
#include "Hospital.h"
#include "MainWindow.h"
#include "MessagePolls.h"
#include "MessageWindow.h"
#include "OrderGenerator.h"
#include "SessionConnection.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The session's connection, failing every statement that contains failOn.
class FailingConnection : public ForwardingConnection {
public:
    using ForwardingConnection::ForwardingConnection;
    QString failOn;
    bool passing = false; // a failure of the moment (busy, locked) rather than a refusal

protected:
    void check(const QString &sql) override
    {
        if (!failOn.isEmpty() && sql.contains(failOn))
            throw DbError(QStringLiteral("Simulated failure of the statement"), passing);
    }
};

QStringList hl7In(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.hl7")}, QDir::Files, QDir::Name);
}

} // namespace

class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void messageWindowClosedMidPass();
    void orderGeneratorClosedMidCycle();
    void cycleIsNeverInsideACompletionsTransaction();
    void mainWindowClosedMidPassStopsBetweenUnits();
    void aTurnKeepsWhatItsOtherFilesStored();

private:
    QString dir(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // Result files of the demo RIS for the pending requests, stable (written 5 s ago).
    int dropResults(int count);
    int pendingRequests() const;
    QTemporaryDir m_dir;
};

void TestEngines::initTestCase()
{
    const QString hospital = dir("hospital");
    hospitaldb::Hospital::create(hospital, true);
    for (const char *d : {"requests", "results", "completed", "moved"})
        QDir().mkpath(dir(d));
    WriteSetting(kAppCurrentUser, "Connection", "Server", hospital);
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    WriteSetting(kAppProgram, "Connection", "ConnectionMode", "-1");
    WriteSetting(kAppProgram, "Directory", "Requests", dir("requests"));
    WriteSetting(kAppProgram, "Directory", "Results", dir("results"));
    WriteSetting(kAppProgram, "Directory", "RISCompleted", dir("completed"));
    WriteSetting(kAppProgram, "Directory", "MoveFile", "1");
    WriteSetting(kAppProgram, "Directory", "MoveFileDir", dir("moved"));
    WriteSetting(kAppProgram, MessagePolls::kSection, "chkProcessCompleted", "1");
    windows::install();
    QVERIFY(Main());
    engines::orderGenerator().stopAutostart();
}

void TestEngines::cleanup()
{
    setSessionConnectionOverride(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!engines::polls().busy() && !engines::orderGenerator().busy(), 60000);
}

int TestEngines::pendingRequests() const
{
    return gblUser->SQLConnection()
        ->open("SELECT RequestNum FROM RADIOLOGY..tbXRRequest WHERE StatusHl7 IS NULL OR StatusHl7 = ''")
        .recordCount();
}

int TestEngines::dropResults(int count)
{
    const QByteArray order = "MSH|^~\\&|KALDRA|HOSPITAL|RIS|RADIOLOGY|20261211093000||ORM^O01|1|P|2.3.1\r\n"
                             "PID|1||100201||DEMO^PATIENT\r\n"
                             "PV1||I|^301|||||1010^ELISA MERCADO, MD|||||||||||240101|\r\n"
                             "ORC|NW|10001XR|||||||20261211090000|\r\n"
                             "OBR||10001XR||CR88^CHEST PA|R||||||A||info|||||||||||CR\r\x1c\r";
    const QDateTime old = QDateTime::currentDateTime().addSecs(-5);
    for (int i = 0; i < count; ++i) {
        const hospitaldb::DemoRisReply r = hospitaldb::demoRisReplies(order, QDateTime::currentDateTime().addSecs(i), i);
        QFile f(dir("results") + QStringLiteral("/%1-").arg(i, 3, 10, QLatin1Char('0')) + r.name);
        if (!f.open(QIODevice::WriteOnly))
            return -1;
        f.write(r.result);
        f.flush();
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    return count;
}

void TestEngines::messageWindowClosedMidPass()
{
    MessagePolls &polls = engines::polls();
    polls.settleMs = 0; // the files were written before the pass: whole at the first look
    polls.resultTurnFiles = 2;
    QCOMPARE(dropResults(12), 12);
    polls.ReadHL7File();
    QVERIFY(polls.busy());
    QTRY_VERIFY(hl7In(dir("results")).size() < 12);
    windows::messageWindow()->placementWidget()->close();
    QTRY_VERIFY(!windows::exists("message"));
    // The pass goes on without its window, to the last file, each file handled once.
    QTRY_VERIFY_WITH_TIMEOUT(hl7In(dir("results")).isEmpty(), 30000);
    QVERIFY(!QDir(dir("results") + "/failed").exists());
    QCOMPARE(polls.journal().openEntries().size(), 0);
    // The window comes back on the same engine.
    QCOMPARE(&windows::messageWindow()->polls(), &polls);
}

void TestEngines::orderGeneratorClosedMidCycle()
{
    OrderGenerator &gen = engines::orderGenerator();
    const Recordset pending = gblUser->SQLConnection()->open(
        "SELECT RequestNum FROM RADIOLOGY..tbXRRequest WHERE StatusHl7 IS NULL OR StatusHl7 = ''");
    QVERIFY(pending.recordCount() > 3);
    gen.runCycle();
    QVERIFY(gen.busy());
    QTRY_VERIFY(!QDir(dir("requests")).entryList(QDir::Files).isEmpty());
    windows::orderGenerator()->parentWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!gen.busy(), 60000);
    QCOMPARE(pendingRequests(), 0);
    // Every request the cycle marked as sent has its order file.
    const QStringList files = QDir(dir("requests")).entryList(QDir::Files);
    for (int r = 0; r < pending.recordCount(); ++r) {
        const QString number = pending.text(r, 0);
        QVERIFY2(!files.filter(number).isEmpty(), qPrintable(number));
    }
}

// Completions whose update fails are rolled back while the order cycle marks requests in the
// same event loop: none of the cycle's marks or log rows goes with them.
void TestEngines::cycleIsNeverInsideACompletionsTransaction()
{
    Connection &session = *gblUser->SQLConnection();
    session.execute("UPDATE RADIOLOGY..tbXRRequest SET StatusHl7 = ''");
    session.execute("DELETE FROM Radiology..tbHl7Logs");
    QDir(dir("requests")).removeRecursively();
    QDir().mkpath(dir("requests"));
    FailingConnection failing(session);
    failing.failOn = "SET RISExamDate";
    setSessionConnectionOverride(&failing);

    const QDateTime old = QDateTime::currentDateTime().addSecs(-5);
    for (int i = 0; i < 30; ++i) {
        QFile f(dir("completed") + QStringLiteral("/c%1.hl7").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3\r"
                "PID|||100201\rPV1||I|||||||||||||||||240101\rORC|SC|10001\r"
                "OBR||10001||||||||||||||||||||20240105140509||CR\r");
        f.flush();
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    MessagePolls &polls = engines::polls();
    polls.settleMs = 0; // the files were written before the pass: whole at the first look
    OrderGenerator &gen = engines::orderGenerator();
    gen.runCycle();
    polls.ReadHL7Completed();
    QVERIFY(gen.busy() && polls.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!gen.busy() && !polls.busy(), 60000);

    QCOMPARE(hl7In(dir("completed")).size(), 30); // every completion failed and stays
    const int files = int(QDir(dir("requests")).entryList({"*.hl7"}, QDir::Files).size());
    QVERIFY(files > 3);
    const int marked = session.open("SELECT 1 FROM RADIOLOGY..tbXRRequest WHERE StatusHl7 = 'X'").recordCount()
                       + session.open("SELECT 1 FROM RADIOLOGY..tbUlRequest WHERE StatusHl7 = 'X'").recordCount()
                       + session.open("SELECT 1 FROM RADIOLOGY..tbCTRequest WHERE StatusHl7 = 'X'").recordCount();
    QVERIFY(marked > 3);
    QCOMPARE(session.open("SELECT 1 FROM Radiology..tbHl7Logs WHERE ExportDate IS NOT NULL").recordCount(), files);
    for (const QString &f : hl7In(dir("completed")))
        QFile::remove(dir("completed") + '/' + f);
}

// The main window closes while a pass and a cycle run: the engines stop between two units;
// every file is either handled whole or still waiting, and every marked request has its file.
void TestEngines::mainWindowClosedMidPassStopsBetweenUnits()
{
    MessagePolls &polls = engines::polls();
    polls.settleMs = 0; // the files were written before the pass: whole at the first look
    polls.resultTurnFiles = 2;
    OrderGenerator &gen = engines::orderGenerator();
    gblUser->SQLConnection()->execute("UPDATE RADIOLOGY..tbXRRequest SET StatusHl7 = ''");
    QCOMPARE(dropResults(40), 40);
    polls.startPolls(true, true);
    polls.ReadHL7File();
    gen.Start();
    QTRY_VERIFY(hl7In(dir("results")).size() < 40);
    const int ordersBefore = int(QDir(dir("requests")).entryList(QDir::Files).size());
    AppHooks::instance().confirmStop = [](const QString &) { return true; }; // the operator said Yes
    windows::mainWindow()->close();
    QVERIFY(!polls.busy());
    QVERIFY(!polls.running() && gen.stopped());
    const int left = int(hl7In(dir("results")).size());
    QVERIFY(left > 0);
    // The cycle writes no further order: it only winds its window state down.
    QTRY_VERIFY(!gen.busy());
    QCOMPARE(int(QDir(dir("requests")).entryList(QDir::Files).size()), ordersBefore);
    QTest::qWait(200); // nothing moves any more
    QCOMPARE(int(hl7In(dir("results")).size()), left);
    QCOMPARE(polls.journal().openEntries().size(), 0);
    QVERIFY(!QDir(dir("results") + "/failed").exists());
}

// The result files of one turn share one commit, each its own part of it: a file the server
// refuses is set aside with nothing of it kept, and the others are stored; a failure of the
// moment ends the turn with the files before it stored and the rest waiting for the retry.
void TestEngines::aTurnKeepsWhatItsOtherFilesStored()
{
    MessagePolls &polls = engines::polls();
    polls.settleMs = 0;
    polls.firstRetryMs = 200;
    polls.resultTurnFiles = MessagePolls::kResultTurnFiles;
    for (const QString &f : hl7In(dir("results"))) // what the tests before left
        QFile::remove(dir("results") + '/' + f);
    polls.startPolls(true, false);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    const auto archived = [&] { return int(QDir(dated).entryList(QDir::Files).size()); };
    const auto setAside = [&] { return int(QDir(dir("results") + "/failed").entryList(QDir::Files).size()); };
    const int archivedBefore = archived(), setAsideBefore = setAside();
    FailingConnection failing(*gblUser->SQLConnection());
    failing.failOn = "KATHLEEN"; // the radiographer of the second file only
    setSessionConnectionOverride(&failing);

    QCOMPARE(dropResults(3), 3);
    polls.ReadHL7File();
    QTRY_VERIFY_WITH_TIMEOUT(hl7In(dir("results")).isEmpty(), 30000);
    QCOMPARE(archived(), archivedBefore + 2);
    QCOMPARE(setAside(), setAsideBefore + 1);
    QVERIFY(QDir(dir("results") + "/failed").entryList(QDir::Files).join(' ').contains("001-"));

    failing.passing = true;
    QCOMPARE(dropResults(3), 3);
    polls.ReadHL7File();
    QTRY_VERIFY_WITH_TIMEOUT(!polls.busy(), 30000);
    QVERIFY(polls.faulted());
    QCOMPARE(archived(), archivedBefore + 3);
    QCOMPARE(hl7In(dir("results")).size(), 2);
    failing.failOn.clear(); // the fault clears: the retry stores the rest, once each
    QTRY_VERIFY_WITH_TIMEOUT(hl7In(dir("results")).isEmpty(), 30000);
    QCOMPARE(archived(), archivedBefore + 5);
    QCOMPARE(setAside(), setAsideBefore + 1);
    QVERIFY(!polls.faulted());
    QCOMPARE(polls.journal().openEntries().size(), 0);
    polls.stop();
}

RELAYON_TEST_MAIN(TestEngines)
#include "tst_engines.moc"
