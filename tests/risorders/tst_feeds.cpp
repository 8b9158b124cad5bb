// The stored-procedure feeds on the demo hospital: written trimmed, marked only after the file is
// on the disk and noted, each message written once whatever fails in between (the mark, the
// backup, a kill), and never over another file of the request directory.

#include "CommLog.h"
#include "FaultShim.h"
#include "Feeds.h"
#include "Journal.h"
#include "OrderFiles.h"
#include "SessionConnection.h"
#include "HL7Files.h"
#include "OrdersFixture.h"
#include "SafeFiles.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int errorsLogged(const QString &text)
{
    return int(QString::fromLatin1(readAll(commLogFile(kLogError))).count(text));
}

// The request directory's files, hidden ones too, by name.
QStringList allFiles(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The messages found in the files of the directories, one entry per file.
QStringList messagesIn(const QStringList &dirs)
{
    QStringList messages;
    for (const QString &dir : dirs)
        for (const QString &name : QDir(dir).entryList({"*.hl7"}, QDir::Files))
            messages << QString::fromLatin1(readAll(QDir(dir).filePath(name))).trimmed();
    messages.sort();
    return messages;
}

void queue(const DemoHospital &h, const QString &requestNum, const QString &fileName, const QString &hl7)
{
    h.execute("INSERT INTO Radiology..tbHL7Queue (RequestNum, RevenueID, FileName, HL7, HL7Status) VALUES (" + sqlStr(requestNum)
              + ", 'XR', " + sqlStr(fileName) + ", " + sqlStr(hl7) + ", '')");
}

// The feeds' notes still open in the order journal.
int openNotes()
{
    int n = 0;
    for (const Journal::Entry &e : orderJournal().openEntries())
        n += e.key.startsWith("feed ") ? 1 : 0;
    return n;
}

// A second process that polls both feeds once on the hospital of the test's settings (what a
// restarted program does), with the program's directory in data.
int feedsChild()
{
    const QString root = qEnvironmentVariable("RELAYON_FEEDS_CHILD");
    QDir().mkpath(programDirectory());
    gblUser = std::make_unique<UserSession>();
    gblUser->LoginUser(QStringLiteral("operator"), QStringLiteral("relayon"));
    if (!gblUser->Connected())
        return 3;
    loadRevenueTable(gblUser->SQLConnection(), false);
    gblRequestDir = QDir(root).filePath(QStringLiteral("requests"));
    gblMoveFileDir = QDir(root).filePath(QStringLiteral("move"));
    checkRequest();
    CheckEditPatient();
    gblUser.reset();
    return 0;
}

} // namespace

class TestFeeds : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ordersWrittenTrimmedAndMarkedAfterASuccessfulWrite();
    void editMessagesMarkedBySequenceNumber();
    void failingMarkIsReportedAndThePollGoesOn();
    void failedMarkWritesNoSecondFile();
    void failedBackupMarksTheRowAllTheSame();
    void killedBetweenTheStepsWritesEachMessageOnce_data();
    void killedBetweenTheStepsWritesEachMessageOnce();
    void collidingNamesNeverReplaceAFile_data();
    void collidingNamesNeverReplaceAFile();
    void searchOperations();

private:
    std::unique_ptr<DemoHospital> m_h;
};

void TestFeeds::init()
{
    m_h = std::make_unique<DemoHospital>();
    setSessionConnectionOverride(nullptr);
    MessageBox::instance().clear();
    QFile::remove(commLogFile(kLogError));
    // Each test starts without the notes of another's hospital.
    QStringList keys;
    for (const Journal::Entry &e : orderJournal().openEntries())
        keys << e.key;
    orderJournal().finish(keys);
}

void TestFeeds::cleanup()
{
    setSessionConnectionOverride(nullptr);
    m_h.reset();
}

void TestFeeds::ordersWrittenTrimmedAndMarkedAfterASuccessfulWrite()
{
    m_h->execute("DELETE FROM Radiology..tbHL7Queue");
    queue(*m_h, "1", "CR1XRX", "MSH|one");
    queue(*m_h, "2", "CR2XRX", "  MSH|two  ");
    FailingConnection spy(m_h->db());
    setSessionConnectionOverride(&spy);
    {
        // The first cannot be written.
        faultshim::Fault fault("write", "*/requests/.relayon-*");
        checkRequest();
        QCOMPARE(fault.failed().size(), 1);
    }

    QCOMPARE(allFiles(gblRequestDir), QStringList{"CR2XRX.hl7"});
    QCOMPARE(readAll(QDir(gblRequestDir).filePath("CR2XRX.hl7")), QByteArray("MSH|two\r\n"));
    QCOMPARE(spy.sent.filter("spRadioHL7Format '2'"), QStringList{"RADIOLOGY..spRadioHL7Format '2','2','XR'"});
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbHL7Queue WHERE RequestNum = '1'"), QString(""));
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbHL7Queue WHERE RequestNum = '2'"), QString("X"));

    // The failed row comes back on the next poll; nothing else does.
    spy.sent.clear();
    checkRequest();
    QCOMPARE(spy.sent.filter("spRadioHL7Format '2'"), QStringList{"RADIOLOGY..spRadioHL7Format '2','1','XR'"});
    QCOMPARE(allFiles(gblRequestDir), (QStringList{"CR1XRX.hl7", "CR2XRX.hl7"}));
    QCOMPARE(openNotes(), 0);
}

void TestFeeds::editMessagesMarkedBySequenceNumber()
{
    FailingConnection spy(m_h->db());
    setSessionConnectionOverride(&spy);
    const QString seq = m_h->value("SELECT SequenceNo FROM Radiology..tbMasterHL7 WHERE HL7Status = ''");
    QVERIFY(!seq.isEmpty());
    CheckEditPatient();
    QCOMPARE(spy.sent.filter("tbMasterHL7 SET"),
             QStringList{"UPDATE  RADIOLOGY..tbMasterHL7 SET    HL7Status = 'X'  WHERE   SequenceNo = " + seq});
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbMasterHL7 WHERE SequenceNo = " + seq), QString("X"));
    QCOMPARE(m_h->files(), QStringList{"ADT100204A.hl7"});
}

void TestFeeds::failingMarkIsReportedAndThePollGoesOn()
{
    queue(*m_h, "3", "CR3XRX", "MSH|three");
    FailingConnection failing(m_h->db());
    failing.failOn = {"'2','20004'"};
    setSessionConnectionOverride(&failing);
    checkRequest();
    QVERIFY(MessageBox::instance().text().contains("Invalid object name"));
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbHL7Queue WHERE RequestNum = '3'"), QString("X"));
    QVERIFY(m_h->files().contains("US20004USR.hl7"));
}

// The row cannot be marked for several polls (a locked database): its file is written once, the
// failure told once, and the first poll that can mark it does so without a second file.
void TestFeeds::failedMarkWritesNoSecondFile()
{
    m_h->execute("DELETE FROM Radiology..tbHL7Queue");
    queue(*m_h, "1", "CR1XRX", "MSH|one");
    queue(*m_h, "2", "CR2XRX", "MSH|two");
    const QString seq = m_h->value("SELECT SequenceNo FROM Radiology..tbMasterHL7 WHERE HL7Status = ''");
    FailingConnection failing(m_h->db());
    failing.failOn = {"spRadioHL7Format '2'", "tbMasterHL7 SET"};
    setSessionConnectionOverride(&failing);
    for (int poll = 0; poll < 3; ++poll) {
        checkRequest();
        CheckEditPatient();
    }
    const QStringList written{"ADT100204A.hl7", "CR1XRX.hl7", "CR2XRX.hl7"};
    QCOMPARE(allFiles(gblRequestDir), written);
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbHL7Queue WHERE HL7Status = 'X'"), QString("0"));
    QCOMPARE(errorsLogged("Invalid object name"), 3); // once for each message
    QCOMPARE(openNotes(), 3);

    failing.failOn.clear();
    failing.sent.clear();
    checkRequest();
    CheckEditPatient();
    QCOMPARE(allFiles(gblRequestDir), written);
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbHL7Queue WHERE HL7Status = 'X'"), QString("2"));
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbMasterHL7 WHERE SequenceNo = " + seq), QString("X"));
    QCOMPARE(openNotes(), 0);
    // Marked by the notes; the rows were not listed as new messages.
    QCOMPARE(failing.sent.filter("spRadioHL7Format '2'").size(), 2);
}

// The archive disk is full: the backups fail, the messages reach the RIS once and their rows are
// marked at the first poll.
void TestFeeds::failedBackupMarksTheRowAllTheSame()
{
    m_h->execute("DELETE FROM Radiology..tbHL7Queue");
    queue(*m_h, "1", "CR1XRX", "MSH|one");
    const QString seq = m_h->value("SELECT SequenceNo FROM Radiology..tbMasterHL7 WHERE HL7Status = ''");
    faultshim::Fault fault("write", "*/move/bak/*", 1000);
    checkRequest();
    CheckEditPatient();
    QCOMPARE(fault.failed().size(), 2);
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbHL7Queue WHERE RequestNum = '1'"), QString("X"));
    QCOMPARE(m_h->value("SELECT HL7Status FROM Radiology..tbMasterHL7 WHERE SequenceNo = " + seq), QString("X"));
    checkRequest();
    CheckEditPatient();
    QCOMPARE(fault.failed().size(), 2); // nothing was written again
    QCOMPARE(allFiles(gblRequestDir), (QStringList{"ADT100204A.hl7", "CR1XRX.hl7"}));
    QCOMPARE(errorsLogged("Cannot write"), 2);
    QCOMPARE(openNotes(), 0);
}

// A program killed at a step of filing a message: after the restart every message is in the
// request directory once (the RIS took what was there meanwhile) and every row is marked.
void TestFeeds::killedBetweenTheStepsWritesEachMessageOnce_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("path");
    QTest::newRow("before the note") << "fsync" << "*/requests";
    QTest::newRow("before the file is placed") << "fdatasync" << "*/Relayon_Orders.journal";
    QTest::newRow("before the mark") << "write,pwrite64" << "*/Radiology.db-journal";
}

void TestFeeds::killedBetweenTheStepsWritesEachMessageOnce()
{
    QFETCH(QString, calls);
    QFETCH(QString, path);
    m_h->execute("DELETE FROM Radiology..tbHL7Queue");
    queue(*m_h, "1", "CR1XRX", "MSH|one");
    queue(*m_h, "2", "CR2XRX", "MSH|two");
    const QString root = m_h->dir.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RELAYON_FEEDS_CHILD", root);
    env.insert("XDG_DATA_HOME", QDir(root).filePath("data"));
    const auto run = [&](bool killed) {
        QProcess child;
        QProcessEnvironment e = env;
        if (killed) {
            e.insert("RELAYON_FAULT_CALLS", calls);
            e.insert("RELAYON_FAULT_PATH", path);
            e.insert("RELAYON_FAULT_EXIT", "9");
        }
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), killed ? 9 : 0);
    };
    run(true);
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbHL7Queue WHERE HL7Status = 'X'"), QString("0"));
    // The RIS takes what is there.
    const QString taken = QDir(root).filePath("taken");
    QVERIFY(QDir().mkpath(taken));
    for (const QString &name : QDir(gblRequestDir).entryList({"*.hl7"}, QDir::Files))
        QVERIFY(QFile::rename(QDir(gblRequestDir).filePath(name), QDir(taken).filePath(name)));

    run(false);
    const QStringList delivered = messagesIn({gblRequestDir, taken});
    QCOMPARE(delivered.count("MSH|one"), 1);
    QCOMPARE(delivered.count("MSH|two"), 1);
    QCOMPARE(delivered.size(), 3); // and the patient edit
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbHL7Queue WHERE HL7Status = 'X'"), QString("2"));
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbMasterHL7 WHERE HL7Status = ''"), QString("0"));
}

// Names the database gives that meet in the request directory: each message gets a file of its
// own, a file already there (not taken by the RIS yet) is kept, and none is hidden.
void TestFeeds::collidingNamesNeverReplaceAFile_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("files");
    const QString longName(300, u'x');
    const QString fitted = fittedFileName(longName + ".hl7");
    const QString fittedBase = fitted.chopped(4);
    QTest::newRow("equal") << QStringList{"CR1", "CR1", "CR1"} << QStringList{"CR1-1.hl7", "CR1-2.hl7", "CR1.hl7"};
    QTest::newRow("equal once made safe") << QStringList{"a/b", "a_b", "a\\b"}
                                          << QStringList{"a_b-1.hl7", "a_b-2.hl7", "a_b.hl7"};
    QTest::newRow("cut to the same length") << QStringList{longName + "1", longName + "2"}
                                            << QStringList{fittedBase + "-1.hl7", fitted};
    QTest::newRow("empty") << QStringList{"", " "} << QStringList{"unnamed-1.hl7", "unnamed.hl7"};
    QTest::newRow("hidden") << QStringList{".x", "_x"} << QStringList{"_x-1.hl7", "_x.hl7"};
    QTest::newRow("a file the RIS has not taken") << QStringList{"WAITING"} << QStringList{"WAITING-1.hl7", "WAITING.hl7"};
}

void TestFeeds::collidingNamesNeverReplaceAFile()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, files);
    m_h->execute("DELETE FROM Radiology..tbHL7Queue");
    m_h->execute("UPDATE Radiology..tbMasterHL7 SET HL7Status = 'X'");
    const QString waiting = QDir(gblRequestDir).filePath("WAITING.hl7");
    QFile w(waiting);
    QVERIFY(w.open(QIODevice::WriteOnly) && w.write("MSH|waiting\r\n") > 0);
    w.close();
    QStringList messages{"MSH|waiting"};
    for (int i = 0; i < names.size(); ++i) {
        queue(*m_h, QString::number(i + 1), names[i], "MSH|" + QString::number(i + 1));
        messages << "MSH|" + QString::number(i + 1);
    }
    checkRequest();
    if (!files.contains("WAITING.hl7"))
        files << "WAITING.hl7";
    files.sort();
    QCOMPARE(allFiles(gblRequestDir), files);
    messages.sort();
    QCOMPARE(messagesIn({gblRequestDir}), messages);
    QCOMPARE(readAll(waiting), QByteArray("MSH|waiting\r\n"));
    QCOMPARE(m_h->value("SELECT COUNT(*) FROM Radiology..tbHL7Queue WHERE HL7Status = 'X'"),
             QString::number(names.size()));
}

void TestFeeds::searchOperations()
{
    QVERIFY(qAbs(GetServerDate().secsTo(QDateTime::currentDateTime())) < 120);
    const Recordset revenues = GetActiveRevenues();
    QVERIFY(revenues.recordCount() > 5);
    QCOMPARE(revenues.text(0, "Description"), QString("XR-X-RAY"));
    ResendOrder("10005", "XR");
    QCOMPARE(m_h->open("SELECT FileName FROM Radiology..tbHL7Queue WHERE RequestNum = '10005' AND HL7Status = ''")
                 .recordCount(),
             1);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("RELAYON_FEEDS_CHILD")) {
        QCoreApplication app(argc, argv);
        return feedsChild();
    }
    faultshim::preloadIntoThisTest(argv);
    testsupport::isolatedHome();
    QCoreApplication app(argc, argv);
    TestFeeds tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_feeds.moc"
