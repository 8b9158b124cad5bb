// The message window's polls on real files in file mode: what becomes of each file, one file
// per turn of the event loop, and the bad days (a busy intake, a file that cannot be moved, a
// file too large, a restart after storing).

#include "CommLog.h"
#include "Globals.h"
#include "MessagePolls.h"
#include "SafeFiles.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, int ageSeconds = 5)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (ageSeconds > 0) {
        QFile g(path);
        QVERIFY(g.open(QIODevice::ReadWrite));
        QVERIFY(g.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
}

QStringList files(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Records of the error log holding text (the message box is emptied before each file).
int errorsLogged(const QString &text)
{
    return int(QString::fromLatin1(readAll(commLogFile(kLogError))).count(text));
}

} // namespace

class TestPolls : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resultsAreTakenWhateverTheCase();
    void oneFilePerTurnOfTheEventLoop();
    void lineFeedsEndSegments();
    void movedUnderDatedDirectoryByPatient();
    void archiveNamesStayInTheirDirectory();
    void stopLeavesTheRestWaiting();
    void busyIntakeLeavesTheFileForTheNextPass();
    void storedButUnmovableIsNeverStoredAgain();
    void uncertainStorageIsCheckedAfterARestart();
    void unmovableRefusedFileDoesNotStopThePass();
    void unreadableFileIsReportedOnce();
    void fileOverTheLimitIsSetAside();
    void fileBeingWrittenWaitsThenIsTakenByTheWatcher();
    void fileStillBeingWrittenIsNeverTaken();
    void completedFilesStayUntilStored();
    void failingCompletionWaitsForTheTimedPass();
    void refusedCompletionIsSetAside();
    void missingResultDirectoryAlarms();
    void processCheckBoxesAreStored();

private:
    // Runs a poll and waits for its pass to end.
    void pass(void (MessagePolls::*poll)());
    std::unique_ptr<MessagePolls> newPolls();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessagePolls> m_polls;
    QStringList m_handled;
    QString dir(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
};

std::unique_ptr<MessagePolls> TestPolls::newPolls()
{
    auto polls = std::make_unique<MessagePolls>(nullptr, dir("journal"));
    polls->tmrStart.stop();
    // Accepts a message unless it says REJECT; the apostrophes arrive as backquotes.
    polls->handleInput = [this](const QString &text, bool) {
        m_handled << text;
        return text.contains("REJECT") ? Intake::Refused : Intake::Done;
    };
    polls->lastResult = [](QString &h, QString &p, QString &r) { h = p = r = QString(); };
    polls->enableDisconnectAndExit = nullptr;
    return polls;
}

void TestPolls::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    for (const char *d : {"results", "requests", "completed", "moved"})
        QDir().mkpath(dir(d));
    gblConnectionMode = true;
    gblResultDir = dir("results");
    gblRequestDir = dir("requests");
    gblCompletedDir = dir("completed");
    gblMoveFileDir = dir("moved");
    gblMoveFile = false;
    m_handled.clear();
    MessageBox::instance().clear();
    QFile::remove(commLogFile(kLogError));
    m_polls = newPolls();
}

void TestPolls::cleanup()
{
    m_polls.reset();
    m_dir.reset();
}

void TestPolls::pass(void (MessagePolls::*poll)())
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_polls->busy(), 10000);
    (m_polls.get()->*poll)();
    QTRY_VERIFY_WITH_TIMEOUT(!m_polls->busy(), 10000);
}

void TestPolls::resultsAreTakenWhateverTheCase()
{
    writeFile(dir("results") + "/a.hl7", "MSH|A\r\nPID|O'Brien\r");
    writeFile(dir("results") + "/b.HL7", "MSH|B\r");
    writeFile(dir("results") + "/c.Hl7", "MSH|REJECT\r");
    writeFile(dir("results") + "/d.txt", "not a message");
    writeFile(dir("results") + "/part.FRG", "fragment");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, (QStringList{"MSH|A\rPID|O`Brien\r", "MSH|B\r", "MSH|REJECT\r"}));
    QCOMPARE(files(dir("results")), QStringList{"d.txt"}); // taken, and the .FRG deleted
    QCOMPARE(files(dir("results") + "/failed"), QStringList{"c.Hl7"});
    // The box is emptied before each file: it shows the last one, which was not accepted.
    QCOMPARE(MessageBox::instance().lines().first(), "RELAYON:  " + dir("results") + "/c.Hl7");
    QVERIFY(!MessageBox::instance().lines().join("\n").contains("Successfully"));
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
}

// Timers, sockets and clicks run between two files, never inside one.
void TestPolls::oneFilePerTurnOfTheEventLoop()
{
    for (int i = 0; i < 3; ++i)
        writeFile(dir("results") + QString("/%1.hl7").arg(i), "MSH|" + QByteArray::number(i) + "\r");
    QList<int> seenAtTick;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { seenAtTick << int(m_handled.size()); });
    tick.start();
    pass(&MessagePolls::resultPoll);
    tick.stop();
    QCOMPARE(m_handled.size(), 3);
    QVERIFY(seenAtTick.contains(1) && seenAtTick.contains(2)); // events ran between the files
}

// A RIS on Linux ends its lines with LF alone: each still ends a segment.
void TestPolls::lineFeedsEndSegments()
{
    writeFile(dir("results") + "/lf.hl7", "MSH|1\nPID|2\nOBX|3\n");
    writeFile(dir("results") + "/crlf.hl7", "MSH|1\r\nPID|2\r\n");
    writeFile(dir("results") + "/cr.hl7", "MSH|1\rPID|2\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, (QStringList{"MSH|1\rPID|2\r", "MSH|1\rPID|2\r", "MSH|1\rPID|2\rOBX|3\r"}));
}

void TestPolls::movedUnderDatedDirectoryByPatient()
{
    gblMoveFile = true;
    QString name = "DELA CRUZ^JUAN";
    m_polls->lastResult = [&](QString &h, QString &p, QString &r) {
        h = "000123";
        p = name;
        r = "10001";
    };
    writeFile(dir("results") + "/first.hl7", "MSH|1\r");
    pass(&MessagePolls::resultPoll);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    QCOMPARE(files(dated), QStringList{"000123 DELA CRUZ^JUAN 10001.HL7"});
    // No patient name recorded: the file keeps its name; a file of that name already there
    // stays, and the new one is filed beside it.
    name.clear();
    writeFile(dir("results") + "/second.hl7", "MSH|2\r");
    writeFile(dated + "/second.hl7", "old");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(dated), (QStringList{"000123 DELA CRUZ^JUAN 10001.HL7", "second-1.hl7", "second.hl7"}));
    QVERIFY(MessageBox::instance().lines().contains("RELAYON:  Successfully Parsed HL7 File - > '" + dir("results")
                                                    + "/second.hl7'"));
    QVERIFY(MessageBox::instance().lines().contains("HOST : MSH|2<CR>"));
    QCOMPARE(readAll(dated + "/second-1.hl7"), QByteArray("MSH|2\r"));
    QCOMPARE(readAll(dated + "/second.hl7"), QByteArray("old"));
}

// The archive name is made of the message's values: it cannot leave the dated directory, and
// two results for one patient and request are both kept.
void TestPolls::archiveNamesStayInTheirDirectory()
{
    gblMoveFile = true;
    m_polls->lastResult = [](QString &h, QString &p, QString &r) {
        h = "../..";
        p = "EVIL/NAME\x01^X";
        r = "..\\10001";
    };
    writeFile(dir("results") + "/one.hl7", "MSH|1\r");
    writeFile(dir("results") + "/two.hl7", "MSH|2\r");
    pass(&MessagePolls::resultPoll);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    QCOMPARE(files(dated), (QStringList{"_____ EVIL_NAME_^X ___10001-1.HL7", "_____ EVIL_NAME_^X ___10001.HL7"}));
    QCOMPARE(files(dir("moved")), QStringList{});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"journal"});
}

void TestPolls::stopLeavesTheRestWaiting()
{
    for (int i = 0; i < 5; ++i)
        writeFile(dir("results") + QString("/%1.hl7").arg(i), "MSH|" + QByteArray::number(i) + "\r");
    m_polls->start();
    m_polls->handleInput = [this](const QString &text, bool) {
        m_handled << text;
        QTimer::singleShot(0, m_polls.get(), &MessagePolls::stop); // Stop pressed while the first is handled
        return Intake::Done;
    };
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(files(dir("results")).size(), 4);
    QVERIFY(!m_polls->running());
}

// A result polled while a completion is being walked is not a failure: it stays, and the next
// pass stores it.
void TestPolls::busyIntakeLeavesTheFileForTheNextPass()
{
    bool busy = true;
    m_polls->handleInput = [&](const QString &text, bool) {
        if (busy)
            return Intake::Busy;
        m_handled << text;
        return Intake::Done;
    };
    writeFile(dir("results") + "/a.hl7", "MSH|A\r");
    writeFile(dir("results") + "/b.hl7", "MSH|B\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(dir("results")), (QStringList{"a.hl7", "b.hl7"}));
    QVERIFY(!QDir(dir("results") + "/failed").exists());
    busy = false;
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, (QStringList{"MSH|A\r", "MSH|B\r"}));
    QCOMPARE(files(dir("results")), QStringList{});
}

// Stored, but the file can be neither moved nor deleted: later passes, and a restart, do not
// store it again; the error is reported once.
void TestPolls::storedButUnmovableIsNeverStoredAgain()
{
    gblMoveFile = true;
    writeFile(dir("blocked"), "a file where the dated directory should be");
    gblMoveFileDir = dir("blocked");
    writeFile(dir("results") + "/r.hl7", "MSH|R\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(files(dir("results")), QStringList{"r.hl7"});
    QCOMPARE(errorsLogged("but cannot move or delete the file"), 1);
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(errorsLogged("but cannot move or delete the file"), 1);

    // After a restart the journal knows it: the file is only archived, once that works.
    m_polls = newPolls();
    gblMoveFileDir = dir("moved");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(files(dir("results")), QStringList{});
    QCOMPARE(files(dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd")), QStringList{"r.hl7"});
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
}

// The program stopped in the middle of storing a file: the intake is told so, to look whether
// the result is there before it stores it.
void TestPolls::uncertainStorageIsCheckedAfterARestart()
{
    const QByteArray bytes = "MSH|U\r";
    writeFile(dir("results") + "/u.hl7", bytes);
    m_polls->journal().set(MessagePolls::resultKey("u.hl7", bytes), MessagePolls::kStoring);
    m_polls = newPolls();
    QList<bool> uncertain;
    m_polls->handleInput = [&](const QString &, bool u) {
        uncertain << u;
        return Intake::Done;
    };
    pass(&MessagePolls::resultPoll);
    QCOMPARE(uncertain, QList<bool>{true});
    QCOMPARE(files(dir("results")), QStringList{});
}

void TestPolls::unmovableRefusedFileDoesNotStopThePass()
{
    writeFile(dir("results") + "/failed", "a file where the failed directory should be");
    writeFile(dir("results") + "/a.hl7", "MSH|REJECT\r");
    writeFile(dir("results") + "/b.hl7", "MSH|B\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, (QStringList{"MSH|REJECT\r", "MSH|B\r"}));
    QCOMPARE(files(dir("results")), (QStringList{"a.hl7", "failed"}));
    QCOMPARE(errorsLogged("Cannot set aside"), 1);
    // Not walked again, nor reported again, until it changes.
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 2);
    QCOMPARE(errorsLogged("Cannot set aside"), 1);
}

void TestPolls::unreadableFileIsReportedOnce()
{
    if (::geteuid() == 0) {
        // The superuser reads every file: the case runs again in a child that is an ordinary
        // user (util-linux's setpriv drops the privileges before it starts the test).
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                                QCoreApplication::applicationFilePath(), "unreadableFileIsReportedOnce"});
        QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    writeFile(dir("results") + "/a.hl7", "MSH|A\r");
    writeFile(dir("results") + "/b.hl7", "MSH|B\r");
    QVERIFY(QFile::setPermissions(dir("results") + "/a.hl7", QFileDevice::WriteOwner));
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, QStringList{"MSH|B\r"});
    QCOMPARE(files(dir("results")), QStringList{"a.hl7"});
    pass(&MessagePolls::resultPoll);
    QCOMPARE(errorsLogged("Cannot read " + dir("results") + "/a.hl7"), 1);
}

void TestPolls::fileOverTheLimitIsSetAside()
{
    {
        QFile big(dir("results") + "/big.hl7");
        QVERIFY(big.open(QIODevice::ReadWrite));
        QVERIFY(big.resize(kMaxMessageFileBytes + 1));
        QVERIFY(big.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
    }
    writeFile(dir("results") + "/small.hl7", "MSH|S\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled, QStringList{"MSH|S\r"});
    QCOMPARE(files(dir("results") + "/failed"), QStringList{"big.hl7"});
    QCOMPARE(errorsLogged("is larger than 16 MiB and is not read"), 1);
}

void TestPolls::fileBeingWrittenWaitsThenIsTakenByTheWatcher()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers());
    QCOMPARE(m_polls->tmrGetResult.interval(), 60000);
    writeFile(dir("results") + "/fresh.hl7", "MSH|half", 0);
    pass(&MessagePolls::resultPoll);
    QVERIFY(m_handled.isEmpty()); // just written: not stable yet
    // No timer tick comes within the test: the directory watch takes it once it settled.
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(files(dir("results")), QStringList{}, 5000);
}

// A writer that keeps the file open and keeps writing: the file is not taken; once it closes
// the file, the kernel says so and it is taken without waiting for the timer.
void TestPolls::fileStillBeingWrittenIsNeverTaken()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers());
    QFile writer(dir("results") + "/growing.hl7");
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QElapsedTimer t;
    t.start();
    int part = 0;
    while (t.elapsed() < 2500) {
        writer.write("OBX|" + QByteArray::number(++part) + "|\r");
        QTest::qWait(150);
        QVERIFY(m_handled.isEmpty());
    }
    writer.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 1, 2000);
    QVERIFY(m_handled[0].count("OBX|") == part); // the whole file
}

void TestPolls::completedFilesStayUntilStored()
{
    m_polls->processCompleted = true;
    Intake outcome = Intake::RetryLater;
    m_polls->handleInputComplete = [&](const QString &) { return outcome; };
    writeFile(dir("completed") + "/done.hl7", "MSH|C\r");
    pass(&MessagePolls::completedPoll);
    QCOMPARE(files(dir("completed")), QStringList{"done.hl7"});
    outcome = Intake::Done;
    gblMoveFile = true;
    pass(&MessagePolls::completedPoll);
    QCOMPARE(files(dir("completed")), QStringList{});
    const QStringList moved = files(dir("moved"));
    QCOMPARE(moved.size(), 1);
    QVERIFY(QRegularExpression("^\\d{14}-done\\.hl7$").match(moved[0]).hasMatch());
}

// A completion that failed is not taken again by the directory watch, which would try (and
// log) it every second: it waits for the next timed pass.
void TestPolls::failingCompletionWaitsForTheTimedPass()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers());
    m_polls->processCompleted = true;
    QStringList tried;
    m_polls->handleInputComplete = [&](const QString &text) {
        tried << text;
        return Intake::RetryLater;
    };
    writeFile(dir("completed") + "/stays.hl7", "MSH|STAYS\r");
    pass(&MessagePolls::completedPoll);
    QCOMPARE(tried.size(), 1);
    writeFile(dir("completed") + "/new.hl7", "MSH|NEW\r"); // the watch fires
    QTRY_COMPARE_WITH_TIMEOUT(tried.size(), 2, 5000);
    QTest::qWait(300);
    QCOMPARE(tried, (QStringList{"MSH|STAYS\r", "MSH|NEW\r"}));
    pass(&MessagePolls::completedPoll); // the timer's pass takes both again
    QCOMPARE(tried.size(), 4);
}

void TestPolls::refusedCompletionIsSetAside()
{
    m_polls->processCompleted = true;
    m_polls->handleInputComplete = [](const QString &) { return Intake::Refused; };
    writeFile(dir("completed") + "/nobody.hl7", "MSH|C\r");
    QVERIFY(QDir().mkpath(dir("completed") + "/failed"));
    writeFile(dir("completed") + "/failed/nobody.hl7", "an earlier one");
    pass(&MessagePolls::completedPoll);
    QCOMPARE(files(dir("completed")), QStringList{});
    QCOMPARE(files(dir("completed") + "/failed"), (QStringList{"nobody-1.hl7", "nobody.hl7"}));
}

void TestPolls::missingResultDirectoryAlarms()
{
    int alarms = 0;
    m_polls->playAlarm = [&] { ++alarms; };
    gblResultDir = dir("nowhere");
    m_polls->resultPoll();
    QCOMPARE(alarms, 1);
    QVERIFY(MessageBox::instance().lines().contains("RELAYON:  Results directory is missing ---> " + gblResultDir));
    QVERIFY(!m_polls->StartTimers()); // polling is not started
    QVERIFY(!m_polls->running());
}

void TestPolls::processCheckBoxesAreStored()
{
    QCOMPARE(m_polls->processEdit, true);
    m_polls->setProcessRequests(true);
    m_polls->setProcessEdit(false);
    MessagePolls other(nullptr, dir("journal"));
    other.load();
    QCOMPARE(other.processRequests, true);
    QCOMPARE(other.processCompleted, false);
    QCOMPARE(other.processEdit, false);
    QCOMPARE(ReadSetting(kAppProgram, MessagePolls::kSection, "chkRequests"), QString("1"));
}

RELAYON_CORE_TEST_MAIN(TestPolls)
#include "tst_polls.moc"
