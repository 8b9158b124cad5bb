// The message window's polls on real files in file mode: what becomes of each file, one file
// per turn of the event loop, and the bad days (a busy intake, a file that cannot be moved, a
// file too large, a restart after storing).

#include "CommLog.h"
#include "Globals.h"
#include "MessagePolls.h"
#include "Metrics.h"
#include "ResultIntake.h"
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

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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
    void archivesAreTheOwnersAlone();
    void aTailAfterAStoredFileIsToldWithIt();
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
    void missingDirectoriesAreToldOnceAndAgainWhenBack_data();
    void missingDirectoriesAreToldOnceAndAgainWhenBack();
    void replacedDirectoryIsWatchedAgain();
    void processCheckBoxesAreStored();
    void aFileIsTakenWhole_data();
    void aFileIsTakenWhole();
    void notAMessageIsSetAsideWithItsReason_data();
    void notAMessageIsSetAsideWithItsReason();
    void specialEntriesAreSetAsideUnread();
    void nameInAnotherEncodingIsTaken();
    void passingFaultIsRetriedNotSetAside();
    void clearedFaultTakesTheWaitingFilesOfBothPolls();
    void archiveIsTriedAgainAtTheNextTimedPass();
    void changedAfterReadingIsStoredAgain();
    void leftoversOfAKilledRunAreCleared();
    void filesWaitingCountFromTheFirstLookUntilGone();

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
    polls->settleMs = 0; // the files of a test are written before its pass: whole at the first look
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
    // The box is emptied before each turn: it shows the turn's files, and success only for
    // those accepted.
    const QStringList box = MessageBox::instance().lines();
    QCOMPARE(box.first(), "RELAYON:  " + dir("results") + "/a.hl7");
    QVERIFY(box.contains("RELAYON:  Successfully Parsed HL7 File - > '" + dir("results") + "/b.HL7'"));
    QVERIFY(!box.join("\n").contains("c.Hl7'"));
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
}

// Timers, sockets and clicks run between two turns of files, never inside one.
void TestPolls::oneFilePerTurnOfTheEventLoop()
{
    m_polls->resultTurnFiles = 1;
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

// The archive's dated directory and the set-aside directory carry patients' names in their
// files' names: made for the owner's eyes alone, whatever the umask, as the files are.
void TestPolls::archivesAreTheOwnersAlone()
{
    gblMoveFile = true;
    m_polls->lastResult = [](QString &h, QString &p, QString &r) {
        h = "000123";
        p = "DELA CRUZ^JUAN";
        r = "10001";
    };
    const mode_t previous = ::umask(022);
    writeFile(dir("results") + "/stored.hl7", "MSH|1\r");
    writeFile(dir("results") + "/refused.hl7", "MSH|REJECT\r");
    pass(&MessagePolls::resultPoll);
    ::umask(previous);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    const QString failed = dir("results") + "/failed";
    QCOMPARE(files(dated), QStringList{"000123 DELA CRUZ^JUAN 10001.HL7"});
    QCOMPARE(files(failed), QStringList{"refused.hl7"});
    for (const QString &path : {dated, failed, dated + "/000123 DELA CRUZ^JUAN 10001.HL7", failed + "/refused.hl7"}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY2((st.st_mode & 077) == 0, qPrintable(path + QString::number(st.st_mode & 0777, 8)));
    }
}

// A writer that closes its file and appends again after the first part was taken: the tail is
// no message and is set aside, and the error log names where both parts went.
void TestPolls::aTailAfterAStoredFileIsToldWithIt()
{
    gblMoveFile = true;
    writeFile(dir("results") + "/split.hl7", "MSH|1\r");
    pass(&MessagePolls::resultPoll);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    QCOMPARE(files(dated), QStringList{"split.hl7"});
    writeFile(dir("results") + "/split.hl7", "OBX|2|TX|||the rest\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(dir("results") + "/failed"), QStringList{"split.hl7"});
    QCOMPARE(errorsLogged("The file " + dir("results") + "/split.hl7, set aside as not an HL7 message, follows a result "
                          "stored from a file of the same name (" + dated + "/split.hl7)"),
             1);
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
    m_polls->resultTurnFiles = 2;
    for (int i = 0; i < 5; ++i)
        writeFile(dir("results") + QString("/%1.hl7").arg(i), "MSH|" + QByteArray::number(i) + "\r");
    m_polls->start();
    m_polls->handleInput = [this](const QString &text, bool) {
        m_handled << text;
        QTimer::singleShot(0, m_polls.get(), &MessagePolls::stop); // Stop pressed while the first is handled
        return Intake::Done;
    };
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 2); // the turn under way is finished
    QCOMPARE(files(dir("results")).size(), 3);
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
    WriteSetting(kAppProgram, "Directory", "SettleTime", "400");
    QVERIFY(m_polls->StartTimers());
    QCOMPARE(m_polls->tmrGetResult.interval(), 60000);
    QCOMPARE(m_polls->settleMs, 400);
    writeFile(dir("results") + "/fresh.hl7", "MSH|half\r", 0);
    pass(&MessagePolls::resultPoll);
    QVERIFY(m_handled.isEmpty()); // just written: not still yet
    // No timer tick comes within the test: the directory watch takes it once it settled.
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(files(dir("results")), QStringList{}, 5000);
}

// A writer that keeps the file open and keeps writing: the file is not taken; once it closes
// the file, the kernel says so and it is taken without waiting for the timer.
void TestPolls::fileStillBeingWrittenIsNeverTaken()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    WriteSetting(kAppProgram, "Directory", "SettleTime", "300");
    QVERIFY(m_polls->StartTimers());
    QFile writer(dir("results") + "/growing.hl7");
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    writer.write("MSH|^~\\&|RIS\r");
    QElapsedTimer t;
    t.start();
    int part = 0;
    while (t.elapsed() < 2500) {
        writer.write("OBX|" + QByteArray::number(++part) + "|\r");
        QTest::qWait(150);
        QVERIFY(m_handled.isEmpty());
    }
    writer.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 1, 3000);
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
    m_polls->settleMs = 0;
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
    // The watch's pass takes the new file and ends without the one that failed.
    QTRY_VERIFY_WITH_TIMEOUT(tried.size() >= 2 && !m_polls->busy(), 5000);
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

// A directory that is missing is told once, not at every tick; polling starts all the same,
// and once the directory is back (told too) its files are taken without a restart.
void TestPolls::missingDirectoriesAreToldOnceAndAgainWhenBack_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("directory");
    QTest::newRow("results") << "Results" << "results";
    QTest::newRow("requests") << "Requests" << "requests";
    QTest::newRow("completed") << "Completed" << "completed";
}

void TestPolls::missingDirectoriesAreToldOnceAndAgainWhenBack()
{
    QFETCH(QString, label);
    QFETCH(QString, directory);
    int alarms = 0;
    m_polls->playAlarm = [&] { ++alarms; };
    m_polls->processCompleted = true;
    const QString path = dir(qPrintable(directory));
    QVERIFY(QDir(path).removeRecursively());
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers()); // a directory is missing, and polling runs all the same
    QVERIFY(m_polls->running());
    m_polls->settleMs = 0;
    for (int i = 0; i < 3; ++i) {
        m_polls->resultPoll();
        m_polls->completedPoll();
    }
    const QString missing = label + " directory is missing ---> " + path;
    QCOMPARE(errorsLogged(missing), 1);
    QCOMPARE(alarms, label == "Results" ? 1 : 0);

    QVERIFY(QDir().mkpath(path));
    QTRY_COMPARE_WITH_TIMEOUT(errorsLogged(label + " directory is back ---> " + path), 1, 5000);
    // Watched again: a file renamed into it is taken without a tick.
    const QString target = directory == "completed" ? path : dir("results");
    QStringList completions;
    m_polls->handleInputComplete = [&](const QString &text) {
        completions << text;
        return Intake::Done;
    };
    writeFile(target + "/.part", "MSH|BACK\r");
    QVERIFY(QFile::rename(target + "/.part", target + "/back.hl7"));
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size() + completions.size(), 1, 5000);
    QCOMPARE(errorsLogged(missing), 1);
    m_polls->stop();
}

// A result directory removed and made again before the program looks (rm -rf and mkdir, a
// share mounted again) is another directory: it is watched anew, and a file renamed into it is
// taken at once, not at the next timed pass.
void TestPolls::replacedDirectoryIsWatchedAgain()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    writeFile(dir("results") + "/first.hl7", "MSH|FIRST\r");
    QVERIFY(m_polls->StartTimers());
    // The first look at the directory is over: what follows is the watch's alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_handled, QStringList{"MSH|FIRST\r"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_polls->busy(), 5000);
    m_handled.clear();
    QVERIFY(QDir(dir("results")).removeRecursively());
    QVERIFY(QDir().mkpath(dir("results")));
    writeFile(dir("part"), "MSH|AGAIN\r");
    QVERIFY(QFile::rename(dir("part"), dir("results") + "/again.hl7"));
    QTRY_COMPARE_WITH_TIMEOUT(m_handled, QStringList{"MSH|AGAIN\r"}, 5000);
    m_polls->stop();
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


namespace {

// A result of 60 report lines, longer than a page: a cut at 4,096 bytes falls inside a segment.
QByteArray longResult()
{
    QByteArray m = "MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORU^R01|W1|P|2.3\r"
                   "PID|||100201||SANTOS^ANA\rOBR|1|10001XR||CR88^CHEST PA\r";
    for (int i = 1; i <= 60; ++i)
        m += "OBX|" + QByteArray::number(i) + "|TX|CR88||Report line " + QByteArray::number(i)
             + " of sixty, with the words a radiologist dictates about the chest.||||||F\r";
    return m;
}

} // namespace

// Writers as a RIS writes in place, each step given as text: "append:N-M" opens the file,
// writes bytes N to M of the message and closes it (a shell's >>); "open" creates it and keeps
// it open, "write:N-M" writes to the open file, "close" closes it; "touch" creates it empty;
// "rename" writes the whole message aside and renames it into the directory. The writer waits
// for the poll, not for a time: "look" waits until the poll has read the file (it reads one
// only once it has been still for its settle time, when a whole file would be taken); "timed" runs timed passes until one has run with the file still for two settle
// times. Until the writer is done nothing may be taken; then the message is taken once, whole.
void TestPolls::aFileIsTakenWhole_data()
{
    const QByteArray m = longResult();
    const int n = int(m.size());
    const int line2 = int(m.indexOf("OBX|3|")); // after two report lines, at a segment's end
    const QString all = QStringLiteral("0-%1").arg(n);
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("takenWithinMs"); // after the last step

    // Ten pieces, each cut inside a segment (a cut at a segment's end is a whole message) and
    // looked at before the next comes.
    QStringList chunks;
    int from = 0;
    for (int i = 1; i <= 10; ++i) {
        int to = i * n / 10;
        while (i < 10 && (m[to - 1] == '\r' || m[to] == '\r'))
            ++to;
        chunks << QStringLiteral("append:%1-%2").arg(from).arg(to);
        if (i < 10)
            chunks << "look";
        from = to;
    }
    QTest::newRow("renamed in: whole at once") << 5000 << QStringList{"rename"} << 1500;
    QTest::newRow("appended in ten chunks") << 300 << chunks << 3000;
    QTest::newRow("created empty, written later") << 100 << QStringList{"touch", "timed", "append:" + all} << 3000;
    QTest::newRow("a pause after two report lines, the file held open")
        << 300 << QStringList{"open", QStringLiteral("write:0-%1").arg(line2), "look", "look", "look",
                              QStringLiteral("write:%1-%2").arg(line2).arg(n), "close"}
        << 3000;
    QTest::newRow("cut inside a segment, the rest appended later")
        << 300 << QStringList{QStringLiteral("append:0-4096"), "look", QStringLiteral("append:4096-%1").arg(n)} << 3000;
    QTest::newRow("cut at a full disk, the writer waits for room")
        << 300 << QStringList{"open", "write:0-4096", "look", "look", QStringLiteral("write:4096-%1").arg(n), "close"} << 3000;
}

void TestPolls::aFileIsTakenWhole()
{
    QFETCH(int, settleMs);
    QFETCH(QStringList, steps);
    QFETCH(int, takenWithinMs);
    const QByteArray m = longResult();
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    WriteSetting(kAppProgram, "Directory", "SettleTime", QString::number(settleMs));
    QVERIFY(m_polls->StartTimers());
    const QString path = dir("results") + "/written.hl7";
    const auto bytes = [&](const QString &range) {
        const QStringList r = range.split('-');
        return m.mid(r[0].toInt(), r[1].toInt() - r[0].toInt());
    };
    // The poll opens a file only to read it, once it has been still for its wait: the kernel's
    // word that it did (the directory's open events after the writer's last step) is a look.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events >= 0);
    const auto closeEvents = qScopeGuard([events] { ::close(events); });
    QVERIFY(::inotify_add_watch(events, QFile::encodeName(dir("results")).constData(), IN_OPEN) >= 0);
    const auto opened = [&] {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (ssize_t n; (n = ::read(events, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len && QByteArray(e->name) == "written.hl7")
                    any = true;
                p += sizeof(inotify_event) + e->len;
            }
        return any;
    };
    QElapsedTimer still;
    still.start();
    QSignalSpy passes(m_polls.get(), &MessagePolls::passFinished);
    int fd = -1;
    for (const QString &step : std::as_const(steps)) {
        const QString op = step.section(':', 0, 0), arg = step.section(':', 1);
        if (op != "look" && op != "timed")
            still.restart();
        if (op == "append") {
            const int a = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const QByteArray b = bytes(arg);
            QCOMPARE(::write(a, b.constData(), size_t(b.size())), ssize_t(b.size()));
            ::close(a);
        } else if (op == "open" || op == "touch") {
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            if (op == "touch")
                ::close(fd);
        } else if (op == "write") {
            const QByteArray b = bytes(arg);
            QCOMPARE(::write(fd, b.constData(), size_t(b.size())), ssize_t(b.size()));
        } else if (op == "close") {
            ::close(fd);
        } else if (op == "rename") {
            writeFile(path + ".part", m, 0);
            QVERIFY(QFile::rename(path + ".part", path));
        } else if (op == "look") {
            // At once when it comes: the next write must not wait for a later look.
            opened(); // the writer's own
            QElapsedTimer deadline;
            deadline.start();
            bool looked = false;
            while (!(looked = opened()) && deadline.elapsed() < 10000)
                passes.wait(20);
            QVERIFY2(looked, "the poll did not look at the file once it was still");
        } else if (op == "timed") {
            QTRY_VERIFY_WITH_TIMEOUT(still.elapsed() >= 2 * settleMs, 10000);
            pass(&MessagePolls::resultPoll);
        }
        if (&step != &steps.last())
            QVERIFY2(m_handled.isEmpty(), qPrintable("taken after the step " + step));
    }
    // Taken once: handled, and gone from the directory, where nothing is left to take again.
    QTRY_COMPARE_WITH_TIMEOUT(files(dir("results")), QStringList{}, takenWithinMs);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(m_handled.first(), CleanMessageText(m));
    QVERIFY(!QDir(dir("results") + "/failed").exists());
    m_polls->stop();
}

// What is no HL7 message is set aside with its reason and never reported as parsed; a byte
// order mark, a frame start and blank lines before the header are no reason.
void TestPolls::notAMessageIsSetAsideWithItsReason_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // empty: taken
    QByteArray random(3000, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("empty") << QByteArray() << "it is empty";
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n  \r\n") << "it holds only blanks and line ends";
    QTest::newRow("random bytes") << random << "it holds binary data";
    QTest::newRow("text without a header") << QByteArray("PID|||100201\rOBX|1|TX|||text\r")
                                          << "it does not begin with an MSH segment";
    QTest::newRow("header without separator") << QByteArray("MSHELLO\r") << "it does not begin with an MSH segment";
    QTest::newRow("byte order mark, frame start, blank line") << QByteArray("\xEF\xBB\xBF\x0b\r\nMSH|^~\\&|RIS\r")
                                                             << QString();
}

void TestPolls::notAMessageIsSetAsideWithItsReason()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    m_polls->settleMs = 20; // an empty file waits ten of them
    const QString path = dir("results") + "/file.hl7";
    writeFile(path, bytes);
    QTRY_VERIFY_WITH_TIMEOUT((m_polls->resultPoll(), files(dir("results")).isEmpty()), 5000);
    if (reason.isEmpty()) {
        QCOMPARE(m_handled.size(), 1);
        return;
    }
    QVERIFY(m_handled.isEmpty());
    QCOMPARE(files(dir("results") + "/failed"), QStringList{"file.hl7"});
    QCOMPARE(readAll(dir("results") + "/failed/file.hl7"), bytes);
    QCOMPARE(errorsLogged(path + " is not an HL7 message (" + reason + "): set aside"), 1);
    QVERIFY(!MessageBox::instance().lines().join('\n').contains("Successfully Parsed"));
}

// A symbolic link (to a file the program must never show) and a named pipe are set aside as
// they are, unread: the link is moved, not what it points to.
void TestPolls::specialEntriesAreSetAsideUnread()
{
    const QString secret = dir("secret.txt");
    writeFile(secret, "MSH|^~\\&|SECRET\r");
    QVERIFY(QFile::link(secret, dir("results") + "/link.hl7"));
    QVERIFY(QFile::link(dir("nowhere"), dir("results") + "/dangling.hl7"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir("results") + "/pipe.hl7").constData(), 0600), 0);
    m_polls->processCompleted = true;
    pass(&MessagePolls::resultPoll);
    QVERIFY(m_handled.isEmpty());
    QCOMPARE(QDir(dir("results")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"failed"});
    const QString failed = dir("results") + "/failed/";
    QCOMPARE(QFileInfo(failed + "link.hl7").symLinkTarget(), secret);
    QVERIFY(QFileInfo(failed + "dangling.hl7").isSymLink());
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(failed + "pipe.hl7").constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(readAll(secret), QByteArray("MSH|^~\\&|SECRET\r"));
    QCOMPARE(errorsLogged(dir("results") + "/link.hl7 is a symbolic link: set aside unread"), 1);
    QCOMPARE(errorsLogged(dir("results") + "/pipe.hl7 is a named pipe: set aside unread"), 1);
    QVERIFY(!MessageBox::instance().lines().join('\n').contains("SECRET"));
}

// A RIS that writes Latin-1 names on a UTF-8 system: the file is renamed to the name its bytes
// spell in Latin-1, reported, and taken.
void TestPolls::nameInAnotherEncodingIsTaken()
{
    const QByteArray raw = QFile::encodeName(dir("results")) + "/r\xE9sultat N\xB0" "1.hl7";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "MSH|^~\\&|RIS\r", 13), ssize_t(13));
    ::close(fd);
    pass(&MessagePolls::resultPoll);
    pass(&MessagePolls::resultPoll); // a renamed file waits its settle time like a new one
    QCOMPARE(m_handled, QStringList{"MSH|^~\\&|RIS\r"});
    QCOMPARE(QDir(dir("results")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList{});
    QCOMPARE(errorsLogged(QString::fromUtf8("is not valid in the system's encoding: the file is renamed to ")
                          + dir("results") + QString::fromUtf8("/r\u00E9sultat N\u00B01.hl7")),
             1);
}

// The database busy, locked, full or away: the file stays where it is (never in failed/), the
// pass ends, and the files are tried again after a back-off without waiting for a tick. When it
// lasts, the alarm sounds and the operator is told once, and again when it clears.
void TestPolls::passingFaultIsRetriedNotSetAside()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers());
    m_polls->settleMs = 0;
    m_polls->firstRetryMs = 100;
    m_polls->faultTellMs = 250;
    int alarms = 0;
    m_polls->playAlarm = [&] { ++alarms; };
    int faults = 3;
    QStringList tried;
    m_polls->handleInput = [&](const QString &text, bool) {
        tried << text;
        if (faults > 0) {
            --faults;
            return Intake::Fault;
        }
        m_handled << text;
        return Intake::Done;
    };
    writeFile(dir("results") + "/a.hl7", "MSH|A\r");
    writeFile(dir("results") + "/b.hl7", "MSH|B\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(tried, QStringList{"MSH|A\r"}); // the pass ended at the fault
    QVERIFY(m_polls->faulted());
    // No tick comes: the retries after 100, 200 and 400 ms take both.
    QTRY_COMPARE_WITH_TIMEOUT(m_handled, (QStringList{"MSH|A\r", "MSH|B\r"}), 5000);
    QCOMPARE(tried.count("MSH|A\r"), 4);
    QVERIFY(!QDir(dir("results") + "/failed").exists());
    QCOMPARE(files(dir("results")), QStringList{});
    QVERIFY(!m_polls->faulted());
    QCOMPARE(alarms, 1);
    QCOMPARE(errorsLogged("Results and completions cannot be stored since "), 1);
    QCOMPARE(errorsLogged("Results and completions are taken again: the fault since "), 1);
    m_polls->stop();
}

// The fault clears while the retry is far off: the result poll's tick stores a result, and the
// completion that waited for the retry is taken at once, not at the completed poll's next tick.
void TestPolls::clearedFaultTakesTheWaitingFilesOfBothPolls()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    m_polls->processCompleted = true;
    m_polls->firstRetryMs = 60000;
    bool down = true;
    QStringList applied;
    m_polls->handleInput = [&](const QString &text, bool) {
        if (down)
            return Intake::Fault;
        m_handled << text;
        return Intake::Done;
    };
    m_polls->handleInputComplete = [&](const QString &text) {
        if (down)
            return Intake::Fault;
        applied << text;
        return Intake::Done;
    };
    writeFile(dir("results") + "/r.hl7", "MSH|R\r");
    writeFile(dir("completed") + "/c.hl7", "MSH|C\r");
    QVERIFY(m_polls->StartTimers());
    m_polls->settleMs = 0;
    QTRY_VERIFY_WITH_TIMEOUT(m_polls->faulted(), 5000);
    pass(&MessagePolls::completedPoll);
    QVERIFY(m_polls->faulted());
    QCOMPARE(files(dir("completed")), QStringList{"c.hl7"});

    down = false;
    pass(&MessagePolls::resultPoll); // the result poll's tick
    QCOMPARE(m_handled, QStringList{"MSH|R\r"});
    QVERIFY(!m_polls->faulted());
    QTRY_COMPARE_WITH_TIMEOUT(applied, QStringList{"MSH|C\r"}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(files(dir("completed")), QStringList{}, 5000);
    m_polls->stop();
}

// Stored, but the archive could not be written: the next timed pass moves it (without storing
// it again), no restart needed.
void TestPolls::archiveIsTriedAgainAtTheNextTimedPass()
{
    gblMoveFile = true;
    writeFile(dir("blocked"), "a file where the dated directory should be");
    gblMoveFileDir = dir("blocked");
    writeFile(dir("results") + "/r.hl7", "MSH|R\r");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(dir("results")), QStringList{"r.hl7"});
    gblMoveFileDir = dir("moved"); // room again
    pass(&MessagePolls::resultPoll);
    QCOMPARE(m_handled.size(), 1);
    QCOMPARE(files(dir("results")), QStringList{});
    QCOMPARE(files(dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd")), QStringList{"r.hl7"});
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
}

// Written to while its result was stored: it is not archived with content that was not
// stored; its new content is stored once it is still, with an error record that says so.
void TestPolls::changedAfterReadingIsStoredAgain()
{
    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    WriteSetting(kAppProgram, "Directory", "SettleTime", "200");
    QVERIFY(m_polls->StartTimers());
    gblMoveFile = true;
    const QString path = dir("results") + "/late.hl7";
    m_polls->handleInput = [&](const QString &text, bool) {
        m_handled << text;
        if (m_handled.size() == 1) {
            QFile f(path);
            if (f.open(QIODevice::Append))
                f.write("OBX|2|TX|||the rest\r");
        }
        return Intake::Done;
    };
    writeFile(path + ".part", "MSH|^~\\&|RIS\rOBX|1|TX|||first\r", 0);
    QVERIFY(QFile::rename(path + ".part", path));
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 2, 5000);
    QCOMPARE(m_handled[1], "MSH|^~\\&|RIS\rOBX|1|TX|||first\rOBX|2|TX|||the rest\r");
    QTRY_COMPARE_WITH_TIMEOUT(files(dir("results")), QStringList{}, 5000);
    const QString dated = dir("moved") + "/" + QDate::currentDate().toString("yyyy MM dd");
    QCOMPARE(files(dated), QStringList{"late.hl7"});
    QCOMPARE(readAll(dated + "/late.hl7"), QByteArray("MSH|^~\\&|RIS\rOBX|1|TX|||first\rOBX|2|TX|||the rest\r"));
    QCOMPARE(errorsLogged("The file " + path + " changed after it was read"), 1);
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
    m_polls->stop();
}

// A killed run leaves its temporary files half written, and results stored in the program's
// directory while the result directory was missing. At the first start the first are removed
// (only those older than this run, and none a journal still names), the others moved into
// the result directory and taken.
void TestPolls::leftoversOfAKilledRunAreCleared()
{
    const QString home = programDirectory();
    const auto tmp = [&](const QString &directory, int n, int ageSeconds) {
        const QString p = directory + QStringLiteral("/.relayon-%1.tmp").arg(n, 16, 16, QLatin1Char('0'));
        writeFile(p, "half", ageSeconds);
        if (ageSeconds < 0) {
            QFile f(p);
            if (!f.open(QIODevice::ReadWrite)
                || !f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime))
                qFatal("cannot date %s", qPrintable(p));
        }
        return p;
    };
    const QString leftResult = tmp(dir("results"), 1, 3600);
    const QString leftOrder = tmp(dir("requests"), 2, 3600);
    const QString leftHome = tmp(home, 3, 3600);
    const QString named = tmp(dir("requests"), 4, 3600);
    const QString fresh = tmp(dir("results"), 5, -60); // written by this run
    QFile orders(QDir(home).filePath("Relayon_Orders.journal"));
    QVERIFY(orders.open(QIODevice::WriteOnly));
    orders.write("W 1001XR ...\n" + QFile::encodeName(named) + "\n");
    orders.close();
    writeFile(QDir(home).filePath("12312025235959-B.hl7"), "MSH|B\r");
    writeFile(QDir(home).filePath("01012026000001-A.hl7"), "MSH|A\r");
    writeFile(QDir(home).filePath("testresult.HL7"), "MSH|TEST\r"); // not a received result

    WriteSetting(kAppProgram, "Options", "txtTimer", "60000");
    QVERIFY(m_polls->StartTimers());
    for (const QString &gone : {leftResult, leftOrder, leftHome})
        QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
    QVERIFY(QFileInfo::exists(named));
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(QFile::remove(fresh));
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.size(), 2, 5000);
    QCOMPARE(QSet<QString>(m_handled.begin(), m_handled.end()), (QSet<QString>{"MSH|A\r", "MSH|B\r"}));
    QVERIFY(QFileInfo::exists(QDir(home).filePath("testresult.HL7")));
    QCOMPARE(QDir(home).entryList({"*-?.hl7"}, QDir::Files), QStringList{});
    QCOMPARE(errorsLogged("2 result file(s) stored in " + home + " while the result directory was missing moved into "), 1);
    m_polls->stop();
    QFile::remove(QDir(home).filePath("testresult.HL7"));
    QFile::remove(orders.fileName());
}


// What the monitoring shows of the files waiting comes from what the polls know, without
// reading the directories again: a file counts from the first look (or the links' word) until
// it is taken, set aside or gone, and one left in place (a busy intake, an archive that
// fails) still counts.
void TestPolls::filesWaitingCountFromTheFirstLookUntilGone()
{
    const auto waiting = [](metrics::WaitingIn d) { return metrics::waiting(d).files; };
    const QString results = dir("results");
    m_polls->settleMs = 60000; // the first look learns of the files, none is still yet
    writeFile(results + "/old.hl7", "MSH|OLD\r", 600);
    writeFile(results + "/refused.hl7", "MSH|REJECT\r", 30);
    writeFile(results + "/notes.txt", "not a message");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(waiting(metrics::kResultDirectory), 2u);
    const qint64 oldest = metrics::nowMs() - metrics::waiting(metrics::kResultDirectory).oldestSince;
    QVERIFY2(qAbs(oldest - 600000) < 5000, qPrintable(QString::number(oldest)));

    m_polls->processCompleted = true;
    m_polls->handleInputComplete = [](const QString &) { return Intake::RetryLater; };
    writeFile(dir("completed") + "/exam.hl7", "MSH|C\r");
    pass(&MessagePolls::completedPoll);
    QCOMPARE(waiting(metrics::kCompletedDirectory), 1u); // tried, and left for the next pass
    QCOMPARE(waiting(metrics::kResultDirectory), 2u);

    m_polls->settleMs = 0;
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(results), QStringList{"notes.txt"});
    QCOMPARE(waiting(metrics::kResultDirectory), 0u);
    QCOMPARE(metrics::waiting(metrics::kResultDirectory).oldestSince, 0);

    // Left in place: the intake busy, then stored but its archive blocked.
    writeFile(results + "/stays.hl7", "MSH|S\r");
    m_polls->handleInput = [](const QString &, bool) { return Intake::Busy; };
    pass(&MessagePolls::resultPoll);
    QCOMPARE(waiting(metrics::kResultDirectory), 1u);
    m_polls->handleInput = [](const QString &, bool) { return Intake::Done; };
    gblMoveFile = true;
    writeFile(dir("blocked"), "a file where the dated directory should be");
    gblMoveFileDir = dir("blocked");
    pass(&MessagePolls::resultPoll);
    QCOMPARE(files(results), QStringList({"notes.txt", "stays.hl7"}));
    QCOMPARE(waiting(metrics::kResultDirectory), 1u);

    // Removed by hand: forgotten at the next look. One the links stored while a look was under
    // way is not forgotten by that look.
    QVERIFY(QFile::remove(results + "/stays.hl7"));
    pass(&MessagePolls::resultPoll);
    QCOMPARE(waiting(metrics::kResultDirectory), 0u);
    const quint64 scan = metrics::waitingScanStart();
    metrics::fileWaiting(metrics::kResultDirectory, results + "/stored-meanwhile.hl7", metrics::nowMs());
    metrics::waitingScanEnd(metrics::kResultDirectory, scan);
    QCOMPARE(waiting(metrics::kResultDirectory), 1u);
    metrics::fileGone(results + "/stored-meanwhile.hl7");
    QCOMPARE(waiting(metrics::kResultDirectory), 0u);
}

RELAYON_CORE_TEST_MAIN(TestPolls)
#include "tst_polls.moc"
