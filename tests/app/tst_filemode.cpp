// File mode end to end on a demo hospital: the RIS drops a completion and a result for a
// pending request; the polls store them and file the messages away.

#include "Engines.h"
#include "Database.h"
#include "DemoRis.h"
#include "Globals.h"
#include "Hospital.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MessagePolls.h"
#include "MessageWindow.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "Windows.h"
#include "WorkstationLinks.h"

#include <QAction>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Its two slots run in declaration order and share one application: the second slot uses the
// windows and polls that Main() started in the first.
class TestFileMode : public QObject {
    Q_OBJECT
private slots:
    void resultAndCompletionReachTheDatabase();
    void disconnectStopsOnlyThePolls();
};

// The order the demo RIS answers: request 10001XR, patient 100201, visit 240101; the trailing
// \x1c\r closes the message frame.
static const QByteArray kOrder =
    "MSH|^~\\&|KALDRA|HOSPITAL|RIS|RADIOLOGY|20261211093000||ORM^O01|1|P|2.3.1\r\n"
    "PID|1||100201||DEMO^PATIENT\r\n"
    "PV1||I|^301|||||1010^ELISA MERCADO, MD|||||||||||240101|\r\n"
    "ORC|NW|10001XR|||||||20261211090000|\r\n"
    "OBR||10001XR||CR88^CHEST PA|R||||||A||info|||||||||||CR\r\x1c\r";

void TestFileMode::resultAndCompletionReachTheDatabase()
{
    QTemporaryDir dir;
    const QString hospital = dir.filePath("hospital");
    hospitaldb::Hospital::create(hospital, true);
    // The directories must exist before Main() reads the settings that name them.
    for (const char *d : {"requests", "results", "completed", "moved"})
        QDir().mkpath(dir.filePath(d));
    WriteSetting(kAppCurrentUser, "Connection", "Server", hospital);
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    WriteSetting(kAppProgram, "Connection", "ConnectionMode", "-1");
    WriteSetting(kAppProgram, "Directory", "Requests", dir.filePath("requests"));
    WriteSetting(kAppProgram, "Directory", "Results", dir.filePath("results"));
    WriteSetting(kAppProgram, "Directory", "RISCompleted", dir.filePath("completed"));
    // Turns on the completion poll, so the completed directory is read as well as the results
    // directory.
    WriteSetting(kAppProgram, MessagePolls::kSection, "chkProcessCompleted", "1");
    windows::install();
    QVERIFY(Main());
    MessagePolls &polls = windows::messageWindow()->polls();
    QVERIFY(polls.running());
    // A 50-second tick is longer than the 10-second waits below, so only the directory watch can
    // take the files in time.
    QCOMPARE(polls.tmrGetResult.interval(), 50000);

    const hospitaldb::DemoRisReply r = hospitaldb::demoRisReplies(kOrder, QDateTime::currentDateTime(), 1);
    // Each file is written under a .part name, then renamed, so it appears under its final name
    // only once whole.
    for (const auto &[sub, bytes] : {std::pair{"completed", r.completion}, std::pair{"results", r.result}}) {
        QFile f(dir.filePath(sub) + "/" + r.name + ".part");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QVERIFY(f.rename(dir.filePath(sub) + "/" + r.name));
    }
    // No tick comes in this time: the directory watch takes both once they are still.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath("results")).entryList({"*.hl7"}, QDir::Files).isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath("completed")).entryList({"*.hl7"}, QDir::Files).isEmpty(), 10000);
    // No failed folder under results means the result was not set aside.
    QVERIFY(!QDir(dir.filePath("results") + "/failed").exists());

    Connection *db = gblUser->SQLConnection();
    // The result is stored under 10001, without the XR suffix the order number carries.
    Recordset result = db->open("SELECT RequestNum, Interpretation FROM Radiology..tbXRResult WHERE RequestNum = '10001'");
    QCOMPARE(result.recordCount(), 1);
    QVERIFY(result.field("Interpretation").contains("No acute abnormality"));
    Recordset request = db->open("SELECT RISExamDate FROM Radiology..tbXRRequest WHERE RequestNum = '10001'");
    // The exam date on the request is set only by processing the completion file.
    QVERIFY2(!request.field("RISExamDate").isEmpty(), "the completion set no exam date");
}

void TestFileMode::disconnectStopsOnlyThePolls()
{
    MainWindow *main = windows::mainWindow();
    MessagePolls &polls = windows::messageWindow()->polls();
    // Connecting first makes Disconnect available, whatever state the first slot left the menus
    // in.
    main->action("mnuConnect")->trigger();
    QVERIFY(main->action("mnuDisconnect")->isEnabled());
    main->action("mnuDisconnect")->trigger();
    // Every poll timer must stop, including the completion timer that the first slot enabled.
    for (QTimer *t : {&polls.tmrGetRequests, &polls.tmrGetResult, &polls.tmrGetEditRequests, &polls.tmrCompleted})
        QVERIFY(!t->isActive());
    QVERIFY(!polls.running());
    QVERIFY(windows::exists("message")); // the message window stays
    // Disconnecting also brings the workstation links down, while the message window stays open.
    QVERIFY(!engines::links().LinksUp());
    QVERIFY(main->action("mnuConnect")->isEnabled());
    QVERIFY(!main->action("mnuDisconnect")->isEnabled());

    // Connect again: the result and request polls run, and process files again.
    main->action("mnuConnect")->trigger();
    QVERIFY(polls.tmrGetResult.isActive());
    QVERIFY(polls.tmrGetRequests.isActive());
    // Reconnecting clears the stop flag, so the polls process files again instead of skipping
    // them.
    QVERIFY(!gblStopProcessing);
}

RELAYON_TEST_MAIN(TestFileMode)
#include "tst_filemode.moc"
