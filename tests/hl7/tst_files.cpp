// The HL7 file writers in temporary directories: replaced request files with dated and
// displaced backups, failures, the directory-list branch, and result files that never
// replace one another.

#include "CommLog.h"
#include "Globals.h"
#include "HL7Files.h"
#include "ServerMonitor.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The clock the HL7 writers read in these tests, installed in initTestCase. Each case sets it,
// which makes every dated file name predictable.
QDateTime g_now;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so a comparison fails visibly instead of matching an
    // empty expectation.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString &dir)
{
    // Sorted by name with hidden files included, so a temporary file left behind by a writer would
    // appear in the comparisons.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool shown(const QString &line)
{
    return MessageBox::instance().lines().contains(line);
}

// Trace lines are matched by their ending after a space, because the start of each line is not
// fixed by the test.
bool traced(const QString &text)
{
    for (const QString &line : TraceModel::log().lines())
        if (line.endsWith(u' ' + text))
            return true;
    return false;
}

QString errorLog()
{
    return QString::fromLatin1(readFile(commLogFile(kLogError)));
}

// Two orders for one patient whose MSH times differ. The first ends in É, outside ASCII, to check
// the Latin-1 writing.
const QString kOrder1 = "MSH|^~\\&|KALDRA|||RIS|20240105140509||ORM^O01|1|P|2.3\r\nPID|1||H001||O'BRIEN^JOS\u00c9";
const QString kOrder2 = "MSH|^~\\&|KALDRA|||RIS|20240105140610||ORM^O01|2|P|2.3\r\nPID|1||H001||O'BRIEN^JOSE";

} // namespace

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newOrderKeptBesideTheWaitingOneWithDisplacedBackups();
    void editRequestDatedBackups();
    void missingBackupFolderIsReportedAndTheOrderStands_data();
    void missingBackupFolderIsReportedAndTheOrderStands();
    void emptyRequestDirectoryWritesNothing_data();
    void emptyRequestDirectoryWritesNothing();
    void directoryList();
    void databaseFileNamesStayInTheirDirectories_data();
    void databaseFileNamesStayInTheirDirectories();
    void resultFilesNeverReplaceEachOther();
    void resultFileFallsBackToProgramDirectory();

private:
    // Recreated in init, so each case gets fresh requests, move/bak and results directories.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_requests, m_moveBase, m_results;
};

void TestFiles::initTestCase()
{
    // Every date in a file name comes from this function, so g_now decides them.
    setHL7FileClock([] { return g_now; });
}

void TestFiles::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QDir root(m_tmp->path());
    // The backup folder bak sits under the move directory, which gblMoveFileDir points to.
    for (const char *d : {"requests", "move/bak", "results"})
        QVERIFY(root.mkpath(d));
    m_requests = root.filePath("requests");
    m_moveBase = root.filePath("move");
    m_results = root.filePath("results");
    gblRequestDir = m_requests;
    gblMoveFileDir = m_moveBase;
    gblResultDir = m_results;
    gblAutoReconnect = false;
    // 5 January 2024 at 14:05:09. Adding 61 seconds gives 14:06:10, the stamp seen in the backup
    // names.
    g_now = QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9));
    MessageBox::instance().clear();
    TraceModel::log().clear();
    SetTraceEnabled(false);
    QFile::remove(commLogFile(kLogError));
}

void TestFiles::cleanup()
{
    // Failures raise the server monitor's warning symbol. Lowering it after each case keeps one
    // case's failure out of the next.
    ServerMonitor::instance().Show_Warning_Symbol(false);
}

void TestFiles::newOrderKeptBesideTheWaitingOneWithDisplacedBackups()
{
    SetTraceEnabled(true);
    // Set before the call so the test proves a successful write clears it.
    gblGenerateFailed = true;
    GenerateHL7File(kOrder1, "R001", gblRequestDir, "", "");
    QVERIFY(!gblGenerateFailed);
    // The second and third orders both fall in 14:06:10, the second they displace the backups in.
    g_now = g_now.addSecs(61);
    GenerateHL7File(kOrder2, "R001", gblRequestDir, "", "");
    // A third order in the same second does not lose the second's backup.
    const QString order3 = kOrder2 + "\r\nNTE|1||third";
    GenerateHL7File(order3, "R001", gblRequestDir, "", "");
    QVERIFY(!gblGenerateFailed);

    // Latin-1, and the message's own last characters followed by CR LF. The RIS has not taken
    // the first order yet: the later ones get names of their own.
    QCOMPARE(readFile(QDir(m_requests).filePath("R001.hl7")), kOrder1.toLatin1() + "\r\n");
    QCOMPARE(readFile(QDir(m_requests).filePath("R001-1.hl7")), kOrder2.toLatin1() + "\r\n");
    QCOMPARE(readFile(QDir(m_requests).filePath("R001-2.hl7")), order3.toLatin1() + "\r\n");
    QCOMPARE(filesIn(m_requests), (QStringList{"R001-1.hl7", "R001-2.hl7", "R001.hl7"})); // no temporary file left
    const QDir bak(QDir(m_moveBase).filePath("bak"));
    // The undated backup holds the latest order. Each one it replaced is moved aside under its
    // name plus the displacement time: order 1 gets "14 06 10", and order 2, in the same second,
    // gets the same stamp plus -1.
    QCOMPARE(filesIn(bak.path()),
             (QStringList{"R001.hl7", "R0012024 01 05 14 06 10-1.hl7", "R0012024 01 05 14 06 10.hl7"}));
    QCOMPARE(readFile(bak.filePath("R0012024 01 05 14 06 10.hl7")), kOrder1.toLatin1() + "\r\n");
    // In Latin-1, É is the single byte C9, not UTF-8's two bytes.
    QVERIFY(readFile(bak.filePath("R0012024 01 05 14 06 10.hl7")).contains("JOS\xc9"));
    QCOMPARE(readFile(bak.filePath("R0012024 01 05 14 06 10-1.hl7")), kOrder2.toLatin1() + "\r\n");
    QCOMPARE(readFile(bak.filePath("R001.hl7")), order3.toLatin1() + "\r\n");

    QVERIFY(shown("RELAYON:  Successfully Generated - > " + QDir(m_requests).filePath("R001.hl7")));
    // The message is shown one line per segment, with its CR written as <CR>.
    QVERIFY(shown("RELAYON:  PID|1||H001||O'BRIEN^JOSE<CR>")); // the message itself, shown line by line
    QVERIFY(traced("GenerateHL7File SUB gblRequestDir " + m_requests));
    QVERIFY(traced("GenerateHL7File From Local "));
}

void TestFiles::editRequestDatedBackups()
{
    gblEditGenerateFailed = true;
    GenerateEditHL7File(kOrder1, "E002", gblRequestDir, "", "");
    QVERIFY(!gblEditGenerateFailed);
    g_now = g_now.addSecs(61);
    GenerateEditHL7File(kOrder2, "E002", gblRequestDir, "", "");
    QVERIFY(!gblEditGenerateFailed);

    QCOMPARE(readFile(QDir(m_requests).filePath("E002.hl7")), kOrder1.toLatin1() + "\r\n");
    QCOMPARE(readFile(QDir(m_requests).filePath("E002-1.hl7")), kOrder2.toLatin1() + "\r\n");
    // Edit requests back up into a folder per day, named from the clock as "2024 01 05".
    const QDir folder(QDir(m_moveBase).filePath("bak/2024 01 05"));
    // The newest edit takes the name with an empty stamp. The edit it displaced takes the
    // displacement time 14:06:10.
    QCOMPARE(filesIn(folder.path()), (QStringList{"edit request E002 .hl7", "edit request E002 2024 01 05 14 06 10.hl7"}));
    QCOMPARE(readFile(folder.filePath("edit request E002 .hl7")), kOrder2.toLatin1() + "\r\n");
    QCOMPARE(readFile(folder.filePath("edit request E002 2024 01 05 14 06 10.hl7")), kOrder1.toLatin1() + "\r\n");
    // Traced whatever the Trace box says.
    QVERIFY(traced("Bak File already exists " + folder.filePath("edit request E002 .hl7")));
    QVERIFY(shown("RELAYON:  Successfully Generated - > " + QDir(m_requests).filePath("E002-1.hl7")));
}

void TestFiles::missingBackupFolderIsReportedAndTheOrderStands_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("new order") << false;
    QTest::newRow("edit request") << true;
}

void TestFiles::missingBackupFolderIsReportedAndTheOrderStands()
{
    QFETCH(bool, edit);
    // With bak gone, the backup step fails after the request file has been written.
    QVERIFY(QDir(m_moveBase).rmdir("bak"));
    bool &failed = edit ? gblEditGenerateFailed : gblGenerateFailed;
    failed = true;
    (edit ? GenerateEditHL7File : GenerateHL7File)(kOrder1, "R003", gblRequestDir, "", "");

    // The request file was written: the order stands (a feed marks it), the backup's failure is
    // told.
    QCOMPARE(readFile(QDir(m_requests).filePath("R003.hl7")), kOrder1.toLatin1() + "\r\n");
    // The failure flag is cleared because the order itself was written; only its backup failed.
    QVERIFY(!failed);
    const QStringList lines = MessageBox::instance().lines();
    const auto error = std::find_if(lines.begin(), lines.end(), [](const QString &l) {
        return l.startsWith("RELAYON:  Error Generating HL7 File: ");
    });
    QVERIFY(error != lines.end());
    // The error text after the prefix must be non-empty and must appear in the error log as well.
    const QString description = error->mid(QString("RELAYON:  Error Generating HL7 File: ").size());
    QVERIFY(!description.isEmpty());
    // This record names RadiologyHL7 as sender, receiver and socket, with type 3. Result failures
    // are recorded under RELAYON instead.
    QVERIFY(errorLog().contains("Sender: RadiologyHL7\r\nReceiver: RadiologyHL7\r\nType: 3\r\nSocket: RadiologyHL7\r\n"));
    QVERIFY(errorLog().contains(description));
    QVERIFY(ServerMonitor::instance().warningVisible());
}

void TestFiles::emptyRequestDirectoryWritesNothing_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("flag");
    QTest::newRow("new order, flag set") << false << true;
    QTest::newRow("new order, flag clear") << false << false;
    QTest::newRow("edit request, flag set") << true << true;
    QTest::newRow("edit request, flag clear") << true << false;
}

void TestFiles::emptyRequestDirectoryWritesNothing()
{
    QFETCH(bool, edit);
    QFETCH(bool, flag);
    // Blanks only, passed as the directory argument too, name no directory. Nothing is written or
    // shown, and the failure flag keeps whichever value it had.
    gblRequestDir = "  ";
    bool &failed = edit ? gblEditGenerateFailed : gblGenerateFailed;
    failed = flag;
    (edit ? GenerateEditHL7File : GenerateHL7File)(kOrder1, "R004", gblRequestDir, "", "");
    QCOMPARE(failed, flag);
    QCOMPARE(filesIn(m_requests), QStringList{});
    QCOMPARE(filesIn(QDir(m_moveBase).filePath("bak")), QStringList{});
    QVERIFY(MessageBox::instance().lines().isEmpty());
}

void TestFiles::directoryList()
{
    // Without a request directory the list's directories get the file: appended for new
    // orders, replaced for edit requests.
    gblRequestDir.clear();
    QDir root(m_tmp->path());
    QVERIFY(root.mkpath("a") && root.mkpath("b"));
    // Directories in the list are separated by "||", and each gets its own copy.
    const QString list = root.filePath("a") + "||" + root.filePath("b");
    GenerateHL7File("ONE", "L1", list, "", "");
    GenerateHL7File("TWO", "L1", list, "", "");
    GenerateEditHL7File("ONE", "L2", list, "", "");
    GenerateEditHL7File("TWO", "L2", list, "", "");
    for (const char *d : {"a", "b"}) {
        // L1 holds both orders, each ending in CR LF; L2 holds only the last edit. This branch
        // makes no backups.
        QCOMPARE(readFile(QDir(root.filePath(d)).filePath("L1.hl7")), QByteArray("ONE\r\nTWO\r\n"));
        QCOMPARE(readFile(QDir(root.filePath(d)).filePath("L2.hl7")), QByteArray("TWO\r\n"));
        QCOMPARE(filesIn(root.filePath(d)), (QStringList{"L1.hl7", "L2.hl7"}));
    }
    QCOMPARE(filesIn(QDir(m_moveBase).filePath("bak")), QStringList{});
}

// The feeds' file names come from the database: whatever they hold, the order file lands in the
// request directory and its backups in the backup folders, named without separators or "..".
void TestFiles::databaseFileNamesStayInTheirDirectories_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("written"); // the request file's name
    // In these rows every slash, backslash, dot and control character becomes an underscore:
    // "../escaped" gives "___escaped".
    QTest::newRow("parent directory") << "../escaped" << "___escaped.hl7";
    const QString outside = QDir::tempPath() + "/relayon-escaped";
    QTest::newRow("absolute path") << outside << QString(outside).replace('/', '_') + ".hl7";
    QTest::newRow("into the backup folder") << "../move/bak/R1" << "___move_bak_R1.hl7";
    QTest::newRow("backslashes") << "..\\x\\y" << "___x_y.hl7";
    QTest::newRow("dot") << "." << "_.hl7";
    QTest::newRow("control characters") << QString("R\n1\r") + QChar(0) << "R_1__.hl7";
    QTest::newRow("a plain name stays") << "CT30001X" << "CT30001X.hl7";
}

void TestFiles::databaseFileNamesStayInTheirDirectories()
{
    QFETCH(QString, fileName);
    QFETCH(QString, written);
    const QDir root(m_tmp->path());
    const QStringList rootBefore = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (int i = 0; i < 2; ++i) { // twice: the first backups are displaced the second time
        GenerateHL7File(kOrder1, fileName, gblRequestDir, "", "");
        QVERIFY(!gblGenerateFailed);
        GenerateEditHL7File(kOrder2, fileName, gblRequestDir, "", "");
        QVERIFY(!gblEditGenerateFailed);
        g_now = g_now.addSecs(1);
    }
    // Four messages of one name, none replacing another.
    const QString base = written.chopped(4);
    QCOMPARE(filesIn(m_requests), (QStringList{base + "-1.hl7", base + "-2.hl7", base + "-3.hl7", written}));
    QCOMPARE(readFile(QDir(m_requests).filePath(base + "-3.hl7")), kOrder2.toLatin1() + "\r\n");
    const QString bak = QDir(m_moveBase).filePath("bak");
    const QStringList backups = filesIn(bak);
    // Only files are counted here: the latest new-order backup and the one it displaced. The
    // edits' two backups are in the single day folder.
    QCOMPARE(backups.size(), 2);
    QVERIFY2(backups.contains(written), qPrintable(backups.join(" | ")));
    const QString dated = QDir(bak).filePath("2024 01 05");
    QCOMPARE(filesIn(dated).size(), 2);
    QCOMPARE(QDir(bak).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"2024 01 05"});
    // Nothing appeared beside the three directories, and nothing outside the temporary directory,
    // whatever the name held.
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), rootBefore);
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/relayon-escaped.hl7"));
    QCOMPARE(QDir(m_moveBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"bak"});
}

void TestFiles::resultFilesNeverReplaceEachOther()
{
    // The message is framed with 0x0B at the start and 0x1C CR at the end, as in MLLP. The µ
    // character checks the Latin-1 output.
    const QString msg = "\vMSH|^~\\&|LAB|||||20240105||ORU^R01|C1|P|2.3\rOBX|1|NM|GLU||5.5|\u00b5mol\r\x1c\r";
    const SavedResultFile first = SaveResultHL7File(msg, "C1");
    QVERIFY(first.stored);
    // A result name is the clock as MMddyyyyhhmmss, a hyphen and the id, so 14:05:09 on 5 January
    // gives 01052024140509-C1.
    QCOMPARE(first.path, QDir(m_results).filePath("01052024140509-C1.hl7"));
    SaveResultHL7File(msg + "second", "C1");
    SaveResultHL7File(msg + "third", "C1");
    // An empty id still yields a name ending in "-". A path-like id is flattened as request names
    // are, "../x/y" giving "___x_y".
    SaveResultHL7File(msg, "");
    SaveResultHL7File(msg, "../x/y");

    QCOMPARE(filesIn(m_results), (QStringList{"01052024140509-.hl7", "01052024140509-C1-1.hl7",
                                              "01052024140509-C1-2.hl7", "01052024140509-C1.hl7",
                                              "01052024140509-___x_y.hl7"}));
    const QDir dir(m_results);
    // The message bytes, frame included, are written as given, followed by CR LF.
    QCOMPARE(readFile(dir.filePath("01052024140509-C1.hl7")), msg.toLatin1() + "\r\n");
    QVERIFY(readFile(dir.filePath("01052024140509-C1.hl7")).contains("|\xb5mol"));
    QCOMPARE(readFile(dir.filePath("01052024140509-C1-1.hl7")), (msg + "second").toLatin1() + "\r\n");
    QCOMPARE(readFile(dir.filePath("01052024140509-C1-2.hl7")), (msg + "third").toLatin1() + "\r\n");
    QVERIFY(shown("RELAYON:  Successfully Generated - > " + dir.filePath("01052024140509-C1-2.hl7")));
}

void TestFiles::resultFileFallsBackToProgramDirectory()
{
    // A result directory that does not exist sends the file to the program directory. 31 December
    // 23:59:58 gives 12312024235958.
    gblResultDir = QDir(m_tmp->path()).filePath("no such directory");
    g_now = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58));
    SaveResultHL7File("MSH|x", "C9");
    const QString path = QDir(programDirectory()).filePath("12312024235958-C9.hl7");
    QCOMPARE(readFile(path), QByteArray("MSH|x\r\n"));
    // Removed so the program directory is left as it was found.
    QVERIFY(QFile::remove(path));

    // A result directory that cannot be written (not even by root) is reported, not thrown.
    gblResultDir = "/proc";
    // The failure comes back in the returned SavedResultFile, with stored false and a description,
    // and is also shown and logged.
    const SavedResultFile failed = SaveResultHL7File("MSH|x", "C9");
    QVERIFY(!failed.stored);
    QVERIFY(!failed.error.isEmpty());
    const QStringList lines = MessageBox::instance().lines();
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [](const QString &l) { return l.startsWith("RELAYON:  Error Generating HL7 File: "); }));
    // Result failures are recorded with RELAYON as sender and receiver, and type 3.
    QVERIFY(errorLog().contains("Sender: RELAYON\r\nReceiver: RELAYON\r\nType: 3\r\n"));
}

RELAYON_CORE_TEST_MAIN(TestFiles)
#include "tst_files.moc"
