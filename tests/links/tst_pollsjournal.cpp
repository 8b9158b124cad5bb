// The result poll on a journal that fails: a result is stored only after its storing note is on
// the disk, a note that cannot be written leaves the file where it is (told once), and an entry
// is closed only once the file's removal is on the disk, so that a file a power cut brings back
// is not stored twice. And the completions the journal remembers while their archive disk is
// full: applied once, across a restart too, and told once. And the turn's one commit on the demo
// hospital, with the real intake, through a server that loses the commit's answer, refuses it,
// or ends the transaction at a deadlock: every result is stored exactly once in the end.

#include "intake/IntakeFixture.h"

#include "CommLog.h"
#include "FaultShim.h"
#include "Globals.h"
#include "MessagePolls.h"
#include "ResultIntake.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

void writeResult(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
}

int errorsLogged(const QString &text)
{
    QFile f(commLogFile(kLogError));
    return f.open(QIODevice::ReadOnly) ? int(QString::fromLatin1(f.readAll()).count(text)) : 0;
}

// The server under the turn: the demo hospital, which at the first statement that contains
// deadlockOn ends the open transaction as SQL Server does at a deadlock and fails the statement.
class TurnServer : public ForwardingConnection {
public:
    using ForwardingConnection::ForwardingConnection;
    QString deadlockOn;

protected:
    void check(const QString &sql) override
    {
        if (deadlockOn.isEmpty() || !sql.contains(deadlockOn))
            return;
        deadlockOn.clear();
        doomTransaction();
        throw DbError(QStringLiteral("Transaction (Process ID 57) was deadlocked on lock resources with another process "
                                     "and has been chosen as the deadlock victim. Rerun the transaction."),
                      true);
    }
};

} // namespace

class TestPollsJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void failedNoteLeavesTheFile_data();
    void failedNoteLeavesTheFile();
    void entryStaysOpenUntilTheRemovalIsOnTheDisk();
    void completionLeftByAFullArchiveIsAppliedOnce();
    void failedTurnStoresEveryResultOnce_data();
    void failedTurnStoresEveryResultOnce();

private:
    void pass();
    void newPolls();
    QString dir(const char *name) const { return m_dir->filePath(QLatin1String(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessagePolls> m_polls;
    QList<bool> m_calls; // each storage asked for, and whether it was uncertain
    std::function<void()> m_duringStorage;
};

void TestPollsJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(dir("results"));
    gblConnectionMode = true;
    gblResultDir = dir("results");
    gblCompletedDir = gblRequestDir = gblMoveFileDir = dir("results");
    gblMoveFile = false;
    m_calls.clear();
    m_duringStorage = nullptr;
    QFile::remove(commLogFile(kLogError));
    newPolls();
}

void TestPollsJournal::newPolls()
{
    m_polls = std::make_unique<MessagePolls>(nullptr, dir("Relayon_Intake.journal"));
    m_polls->tmrStart.stop();
    m_polls->settleMs = 0; // written before the pass and still since: whole at the first look
    m_polls->handleInput = [this](const QString &, bool uncertain) {
        m_calls << uncertain;
        if (m_duringStorage)
            m_duringStorage();
        return Intake::Done;
    };
    m_polls->lastResult = [](QString &h, QString &p, QString &r) { h = p = r = QString(); };
    m_polls->enableDisconnectAndExit = nullptr;
}

void TestPollsJournal::pass()
{
    QSignalSpy finished(m_polls.get(), &MessagePolls::passFinished);
    m_polls->resultPoll();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
}

void TestPollsJournal::failedNoteLeavesTheFile_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<bool>("storedNote"); // the note after the storage fails, not the one before
    QTest::addColumn<QList<bool>>("calls1"); // the storages of the first and second pass
    QTest::addColumn<QList<bool>>("calls2");
    QTest::newRow("storing note not flushed") << "fdatasync" << false << QList<bool>{} << QList<bool>{false};
    QTest::newRow("storing note not written") << "write" << false << QList<bool>{} << QList<bool>{false};
    // Stored, but not noted as such: the next pass hands it in as uncertain, to be looked up.
    QTest::newRow("stored note not written") << "write" << true << QList<bool>{false} << QList<bool>{false, true};
}

void TestPollsJournal::failedNoteLeavesTheFile()
{
    QFETCH(QString, calls);
    QFETCH(bool, storedNote);
    QFETCH(QList<bool>, calls1);
    QFETCH(QList<bool>, calls2);
    const QString file = dir("results/r1.hl7");
    writeResult(file, "MSH|^~\\&|RIS\rOBX|1|TX|||Finding.\r");
    std::optional<faultshim::Fault> fault;
    if (storedNote)
        m_duringStorage = [&] { fault.emplace(calls, "*/Relayon_Intake.journal"); };
    else
        fault.emplace(calls, "*/Relayon_Intake.journal");
    pass();
    QCOMPARE(m_calls, calls1);
    QVERIFY(QFile::exists(file));
    QCOMPARE(fault->failed().size(), 1);
    QCOMPARE(errorsLogged("Cannot write the journal " + dir("Relayon_Intake.journal")), 1);
    fault.reset();
    m_duringStorage = nullptr;

    pass();
    QCOMPARE(m_calls, calls2);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(errorsLogged("Cannot write the journal"), 1); // told once
}

// The file is deleted but its directory cannot be flushed: a power cut could bring it back, and
// the entry that says it was stored stays open, so that it is not stored again.
void TestPollsJournal::entryStaysOpenUntilTheRemovalIsOnTheDisk()
{
    const QByteArray bytes = "MSH|^~\\&|RIS\rOBX|1|TX|||Finding.\r";
    const QString file = dir("results/r1.hl7");
    writeResult(file, bytes);
    {
        faultshim::Fault fault("fsync", "*/results");
        pass();
        QCOMPARE(fault.failed().size(), 1);
    }
    QCOMPARE(m_calls, QList<bool>{false});
    QVERIFY(!QFile::exists(file));
    QCOMPARE(m_polls->journal().state(MessagePolls::resultKey("r1.hl7", bytes)), MessagePolls::kStored);

    writeResult(file, bytes); // back after the power cut
    pass();
    QCOMPARE(m_calls, QList<bool>{false});
    QVERIFY(!QFile::exists(file));
    QCOMPARE(m_polls->journal().state(MessagePolls::resultKey("r1.hl7", bytes)), char(0));
}

// The archive is on another disk, which is full: a completion is applied, but its file can be
// neither moved nor written there. The failure, whose text names a target with the time in it,
// is told once for the file; after a restart the journal keeps it from being applied again, and
// once there is room the file is only moved.
void TestPollsJournal::completionLeftByAFullArchiveIsAppliedOnce()
{
    QTemporaryDir archive(QStringLiteral("/dev/shm/relayon-archive-XXXXXX"));
    if (!archive.isValid() || QStorageInfo(archive.path()).device() == QStorageInfo(m_dir->path()).device())
        QSKIP("no second file system for the archive");
    QVERIFY(QDir().mkpath(dir("completed")));
    gblCompletedDir = dir("completed");
    gblMoveFile = true;
    gblMoveFileDir = archive.path();
    int applied = 0;
    const auto setUp = [&] {
        m_polls->processCompleted = true;
        m_polls->handleInputComplete = [&](const QString &) {
            ++applied;
            return Intake::Done;
        };
    };
    setUp();
    QFile::remove(commLogFile(kLogResult));
    writeResult(dir("completed/exam.hl7"), "MSH|^~\\&|RIS\rOBR|1|||||||||||||||||||||20240105140509\r");
    const auto completedPass = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!m_polls->busy(), 10000);
        m_polls->completedPoll();
        QTRY_VERIFY_WITH_TIMEOUT(!m_polls->busy(), 10000);
    };
    std::optional<faultshim::Fault> full(std::in_place, "write", archive.path() + "/*", 1000000);
    // Passes over more than one second: the target's name changes between them.
    const qint64 first = QDateTime::currentSecsSinceEpoch();
    int passes = 0;
    while (QDateTime::currentSecsSinceEpoch() < first + 2 || passes < 3) {
        completedPass();
        ++passes;
    }
    QVERIFY(full->failed().size() >= 2);
    QCOMPARE(applied, 1);
    QCOMPARE(errorsLogged("but cannot move or delete the file"), 1);
    QFile resultLog(commLogFile(kLogResult));
    QVERIFY(resultLog.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(resultLog.readAll()).count("OBR|1|"), 1); // logged once, as applied once
    resultLog.close();

    newPolls(); // a restart
    setUp();
    completedPass();
    QCOMPARE(applied, 1);
    QVERIFY(QFile::exists(dir("completed/exam.hl7")));
    QVERIFY(resultLog.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(resultLog.readAll()).count("OBR|1|"), 1);
    resultLog.close();

    full.reset(); // room again
    completedPass();
    QCOMPARE(applied, 1);
    QVERIFY(!QFile::exists(dir("completed/exam.hl7")));
    QCOMPARE(QDir(archive.path()).entryList({"*-exam.hl7"}, QDir::Files).size(), 1);
    QCOMPARE(m_polls->journal().openEntries().size(), 0);
}

enum class TurnFault { AnswerLost, Refused, Deadlock };
Q_DECLARE_METATYPE(TurnFault)

void TestPollsJournal::failedTurnStoresEveryResultOnce_data()
{
    QTest::addColumn<TurnFault>("fault");
    QTest::addColumn<QString>("before");    // the entry of a.hl7 before the turn: none, "C" or "S"
    QTest::addColumn<bool>("storedBefore"); // a.hl7's result is in the hospital before the turn
    QTest::addColumn<QString>("after");     // the entries of the turn's own files after it failed
    // The server committed; the answer was lost. Whether it kept the turn is not known.
    QTest::newRow("commit answer lost") << TurnFault::AnswerLost << "" << false << "S";
    QTest::newRow("commit refused") << TurnFault::Refused << "" << false << "";
    // a.hl7 was stored by an earlier turn that could not move it: it is moved, not stored.
    QTest::newRow("stored, not moved, before a refused commit") << TurnFault::Refused << "C" << false << "";
    QTest::newRow("stored, not moved, before a lost answer") << TurnFault::AnswerLost << "C" << false << "S";
    // A run that stopped while storing a.hl7 had stored it: it is looked up, not stored again.
    QTest::newRow("uncertain from a stop, before a refused commit") << TurnFault::Refused << "S" << true << "";
    // c.hl7 has no observation time: the server's clock is read for it, outside its savepoint,
    // and that read is the deadlock's victim. What ran before it is gone, what ran after it ran
    // without the transaction.
    QTest::newRow("deadlock on a read outside the savepoint") << TurnFault::Deadlock << "" << false << "S";
    QTest::newRow("deadlock, after a stop") << TurnFault::Deadlock << "S" << true << "S";
}

void TestPollsJournal::failedTurnStoresEveryResultOnce()
{
    QFETCH(TurnFault, fault);
    QFETCH(QString, before);
    QFETCH(bool, storedBefore);
    QFETCH(QString, after);

    DemoHospital hospital;
    TurnServer server(*gblUser->SQLConnection());
    setSessionConnectionOverride(&server);
    SetWithoutSPState(1);
    m_polls->firstRetryMs = 600000; // the retries are the test's passes
    m_polls->handleInput = [](const QString &text, bool uncertain) {
        qint16 mode = 0;
        return HandleInputResult(text, mode, uncertain);
    };

    const QStringList names{"a", "b", "c"};
    QHash<QString, QByteArray> bytes;
    for (const QString &name : names) {
        ResultMessage m;
        m.reportLines = QStringList{QStringLiteral("Finding of ") + name + u'.'};
        if (name == u"c")
            m.observationStart.clear();
        bytes[name] = m.build().toLatin1();
        writeResult(dir("results/") + name + ".hl7", bytes[name]);
    }
    const auto key = [&](const QString &name) { return MessagePolls::resultKey(name + ".hl7", bytes[name]); };
    const auto timesStored = [&](const QString &name) {
        return hospital.count("SELECT Interpretation FROM RADIOLOGY.." + FindRevenue("XR")->HistoryTableName
                              + " WHERE RequestNum = '10001' AND Interpretation LIKE "
                              + sqlStr("%Finding of " + name + ".%"));
    };
    if (storedBefore) {
        qint16 mode = 0;
        QCOMPARE(HandleInputResult(QString::fromLatin1(bytes["a"]), mode), Intake::Done);
    }
    if (!before.isEmpty())
        m_polls->journal().set(key("a"), before.at(0).toLatin1());

    switch (fault) {
    case TurnFault::AnswerLost: server.nextCommit = ForwardingConnection::Commit::AnswerLost; break;
    case TurnFault::Refused: server.nextCommit = ForwardingConnection::Commit::Refused; break;
    case TurnFault::Deadlock: server.deadlockOn = QStringLiteral("getdate()"); break;
    }
    pass();
    QVERIFY(server.deadlockOn.isEmpty());
    QVERIFY(server.nextCommit == ForwardingConnection::Commit::Keep);
    for (const QString &name : names) {
        QVERIFY(QFile::exists(dir("results/") + name + ".hl7"));
        const QString expected = name == u"a" && !before.isEmpty() ? before : after;
        QCOMPARE(QString(QChar::fromLatin1(m_polls->journal().state(key(name)))).remove(QChar()), expected);
    }

    pass();
    for (const QString &name : names) {
        QVERIFY(!QFile::exists(dir("results/") + name + ".hl7"));
        QCOMPARE(m_polls->journal().state(key(name)), char(0));
    }
    // Stored once: a.hl7 marked stored by the journal alone stays unstored, as it came.
    QCOMPARE(timesStored("a"), before == u"C" ? 0 : 1);
    QCOMPARE(timesStored("b"), 1);
    QCOMPARE(timesStored("c"), 1);
}

RELAYON_FAULT_TEST_MAIN(TestPollsJournal)
#include "tst_pollsjournal.moc"
