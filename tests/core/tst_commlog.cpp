// The communication log records and files, the message box rendering of HL7 framing, and
// the trace windows' line order.

#include "CommLog.h"
#include "Startup.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

class TestCommLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void recordIsExact();
    void fileByType_data();
    void fileByType();
    void blankDescriptionWritesNothing();
    void rotationKeepsTheNewestRecordsWhole();
    void recordLargerThanTheLimitHasItsOwnFile();
    void recordIsWrittenWhenRotationFails();
    void display_data();
    void display();
    void messageBoxKeepsNewestLines();
    void messageBoxCutsLongLinesWithANote();
    void echoKeepsOneLinePerLine();
    void recordsFromAnotherThreadAreWrittenWhole();
    void traceOrder();
    void traceKeepsNewestWithinItsBudget();
    void getToken();
    void pathExists();
};

void TestCommLog::init()
{
    SetCommLogLimit(kCommLogDefaultLimit);
    for (int t : {1, 2, 3, 4}) {
        QFile::remove(commLogFile(t));
        for (int n = 1; n <= kCommLogKeep + 1; ++n) {
            const QString rotated = commLogFile(t) + "." + QString::number(n);
            QFile::remove(rotated);
            QDir(rotated).removeRecursively();
        }
    }
    MessageBox::instance().clear();
}

namespace {

const QByteArray kSeparator = QByteArray(81, '=') + "\r\n";

// The numbers of the records "record N" in a log file, oldest first; fails the test when the
// file holds anything but whole records.
QList<int> recordNumbers(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QList<int> numbers;
    if (!bytes.startsWith("Sender: ") || !bytes.endsWith(kSeparator))
        return {-1};
    for (const QByteArray &record : bytes.split('=')) {
        const qsizetype at = record.indexOf("record ");
        if (at >= 0)
            numbers << record.mid(at + 7, 4).toInt();
    }
    return numbers;
}

void writeRecords(int first, int last, int type = 3)
{
    for (int i = first; i <= last; ++i)
        WriteCommLog("RELAYON", QStringLiteral("record %1 ").arg(i, 4, 10, QChar('0')) + QString(60, 'x'), type,
                     "RELAYON", "RELAYON");
}

} // namespace

// With a small limit, the current file and ".1" to ".5" hold the newest records, in order,
// each whole, none twice, none missing; nothing older survives and no ".6" appears.
void TestCommLog::rotationKeepsTheNewestRecordsWhole()
{
    SetCommLogLimit(1000);
    writeRecords(1, 60);
    const QString path = commLogFile(3);
    QList<int> all;
    for (int n = kCommLogKeep; n >= 1; --n) {
        const QString rotated = path + "." + QString::number(n);
        QVERIFY2(QFile::exists(rotated), qPrintable(rotated));
        QVERIFY(QFileInfo(rotated).size() <= 1000);
        const QList<int> numbers = recordNumbers(rotated);
        QVERIFY(!numbers.isEmpty() && numbers.first() > 0);
        all += numbers;
    }
    QVERIFY(!QFile::exists(path + ".6"));
    QVERIFY(QFileInfo(path).size() <= 1000);
    all += recordNumbers(path);
    QCOMPARE(all.last(), 60);
    QVERIFY(all.first() > 1); // the oldest file went
    for (qsizetype i = 1; i < all.size(); ++i)
        QCOMPARE(all[i], all[i - 1] + 1);
    // The other logs are not touched by this one's rotation.
    QVERIFY(!QFile::exists(commLogFile(4) + ".1"));
}

void TestCommLog::recordLargerThanTheLimitHasItsOwnFile()
{
    SetCommLogLimit(300);
    writeRecords(1, 1);
    WriteCommLog("RELAYON", "record 0002 " + QString(1000, 'y'), 3, "RELAYON", "RELAYON");
    const QString path = commLogFile(3);
    QCOMPARE(recordNumbers(path + ".1"), QList<int>{1});
    QCOMPARE(recordNumbers(path), QList<int>{2});
    writeRecords(3, 3);
    QCOMPARE(recordNumbers(path + ".2"), QList<int>{1});
    QCOMPARE(recordNumbers(path + ".1"), QList<int>{2});
    QCOMPARE(recordNumbers(path), QList<int>{3});
}

// Rotated names that cannot be taken (directories in their place): the records go on into
// the current file, past the limit, rather than being lost.
void TestCommLog::recordIsWrittenWhenRotationFails()
{
    const QString path = commLogFile(3);
    for (int n = 1; n <= kCommLogKeep; ++n) {
        QVERIFY(QDir().mkpath(path + "." + QString::number(n) + "/x"));
    }
    SetCommLogLimit(500);
    writeRecords(1, 12);
    QList<int> expected;
    for (int i = 1; i <= 12; ++i)
        expected << i;
    QCOMPARE(recordNumbers(path), expected);
}

void TestCommLog::recordIsExact()
{
    const QDateTime when(QDate(2026, 12, 11), QTime(14, 5, 9));
    const QString record = commLogRecord("RELAYON", QString::fromUtf8("line one\r\nÑ line two"), 3, "1987", "LAB1", when);
    const QString expected = "Sender: RELAYON\r\nReceiver: LAB1\r\nType: 3\r\nSocket: 1987\r\n"
                             "Date / Time: " + generalDateTime(when) + "\r\nDescription: \r\n\r\n"
                             + QString::fromUtf8("line one\r\nÑ line two") + "\r\n" + QString(81, '=') + "\r\n";
    QCOMPARE(record, expected);
    QCOMPARE(generalDateTime(when), QString("12/11/2026 02:05:09 PM"));

    WriteCommLog("RELAYON", QString::fromUtf8("Ñ"), 3, "RELAYON", "RELAYON");
    WriteCommLog("RELAYON", "second", 3, "RELAYON", "RELAYON");
    QFile f(commLogFile(3));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.contains("\r\n\r\n\xD1\r\n=====")); // one Latin-1 byte
    QCOMPARE(bytes.count("Sender: RELAYON\r\n"), 2);
    QVERIFY(bytes.endsWith(QByteArray(81, '=') + "\r\n"));
}

void TestCommLog::fileByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::newRow("1") << 1 << "Relayon_Request_Log.log";
    QTest::newRow("2") << 2 << "Relayon_Result_Log.log";
    QTest::newRow("3") << 3 << "Relayon_Error_Log.log";
    QTest::newRow("4") << 4 << "Relayon_Log.log";
    QTest::newRow("0") << 0 << "Relayon_Log.log";
    QTest::newRow("7") << 7 << "Relayon_Log.log";
}

void TestCommLog::fileByType()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    WriteCommLog("A", "text", type, "S", "B");
    QVERIFY(QFile::exists(programDirectory() + "/" + file));
    QCOMPARE(QFile::permissions(programDirectory() + "/" + file) & 0x0077, QFileDevice::Permissions()); // owner only
}

void TestCommLog::blankDescriptionWritesNothing()
{
    WriteCommLog("A", "   \t ", 3, "S", "B");
    WriteCommLog("A", "", 4, "S", "B");
    QVERIFY(!QFile::exists(commLogFile(3)));
    QVERIFY(!QFile::exists(commLogFile(4)));
}

void TestCommLog::display_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");
    const QString vt(QChar(11)), fs(QChar(28)), cr("\r");
    QTest::newRow("two segments framed")
        << "MSH|^~\\&|A" + cr + "PID|1" + cr + fs + cr
        << QStringList{"HOST : MSH|^~\\&|A<CR>", "HOST : PID|1<CR>", "HOST : <FS><CR>"};
    QTest::newRow("with VT") << vt + "MSH|A" + cr + "PID|1" + cr + fs + cr
                             << QStringList{"HOST : <VT>MSH|A<CR>", "HOST : PID|1<CR>", "HOST : <FS><CR>"};
    QTest::newRow("last piece not shown") << "MSH|A" + cr + "PID|1" << QStringList{"HOST : MSH|A<CR>"};
    QTest::newRow("no CR") << "plain text" << QStringList{"HOST : plain text"};
    QTest::newRow("line feeds dropped after the first line")
        << "A" + cr + "\nB" + cr << QStringList{"HOST : A<CR>", "HOST : B<CR>"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestCommLog::display()
{
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    DisplayMessage("HOST :", message);
    QCOMPARE(MessageBox::instance().lines(), lines);
}

void TestCommLog::messageBoxKeepsNewestLines()
{
    for (int i = 0; i < MessageBox::kMaxLines + 5; ++i)
        DisplayMessage("RELAYON: ", QString::number(i));
    const QStringList &lines = MessageBox::instance().lines();
    QCOMPARE(lines.size(), MessageBox::kMaxLines);
    QCOMPARE(lines.first(), QString("RELAYON:  5"));
    QCOMPARE(lines.last(), "RELAYON:  " + QString::number(MessageBox::kMaxLines + 4));
}

// A line costs an append and a bounded string: a 15 MiB control id in an acknowledgement
// shows as its first kMaxLineChars characters and a note of the rest, in both its segments.
// What the service writes on its standard output (the system's journal reads it line by line):
// a line feed or another control character in a value (a file's name) cannot begin a line.
void TestCommLog::echoKeepsOneLinePerLine()
{
    MessageBox::instance().clear();
    MessageBox::instance().flushEcho();
    QTemporaryFile out;
    QVERIFY(out.open());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    QCOMPARE(::dup2(out.handle(), STDOUT_FILENO), STDOUT_FILENO);
    MessageBox::instance().setEchoToStdout(true);
    DisplayMessage("RELAYON: ", "/ris/results/x\nRELAYON:  Successfully Parsed HL7 File - > 'forged'\x1b[2J.hl7");
    DisplayMessage("RELAYON: ", "plain\tline");
    MessageBox::instance().flushEcho();
    MessageBox::instance().setEchoToStdout(false);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    out.seek(0);
    const QByteArray written = out.readAll();
    QCOMPARE(written, QByteArray("RELAYON:  /ris/results/x<LF>RELAYON:  Successfully Parsed HL7 File - > 'forged'\\x1b[2J.hl7\n"
                                 "RELAYON:  plain\tline\n"));
}

void TestCommLog::messageBoxCutsLongLinesWithANote()
{
    MessageBox::instance().clear();
    const QString id(15 * 1024 * 1024, u'X');
    const QString ack = "\vMSH|^~\\&|KALDRA||LAB||20240105140509||ACK|" + id + "|P|2.3\rMSA|AA|" + id + "||||\r\x1c\r";
    DisplayBody("RELAYON [1987]: ", ack);
    const QStringList lines = MessageBox::instance().lines();
    QCOMPARE(lines.size(), 3);
    const QString note = QStringLiteral(" [... %1 more characters]");
    const qsizetype limit = MessageBox::kMaxLineChars;
    const QString msh = "MSH|^~\\&|KALDRA||LAB||20240105140509||ACK|" + id + "|P|2.3";
    QCOMPARE(lines[0], "RELAYON [1987]:  <VT>" + msh.left(limit) + note.arg(msh.size() - limit) + "<CR>");
    QVERIFY(lines[1].startsWith("RELAYON [1987]:  MSA|AA|XXXX"));
    QVERIFY(lines[1].endsWith(note.arg(7 + id.size() + 4 - limit) + "<CR>"));
    QCOMPARE(lines[2], QStringLiteral("RELAYON [1987]:  <FS><CR>"));
    for (const QString &line : lines)
        QVERIFY(line.size() < limit + 100);

    // Long lines by the thousand: the box keeps the newest within its character budget.
    for (int i = 0; i < 3000; ++i)
        DisplayMessage("RELAYON: ", QString::number(i) + QString(4000, u'y'));
    const QStringList kept = MessageBox::instance().lines();
    qsizetype chars = 0;
    for (const QString &line : kept)
        chars += line.size();
    QVERIFY(chars <= MessageBox::kMaxChars);
    QVERIFY(kept.size() > 1000);
    QVERIFY(kept.last().startsWith("RELAYON:  2999yyy"));
}

// The workstation links log on a thread of their own: their records and the application's
// go to the same files whole, none split into another.
void TestCommLog::recordsFromAnotherThreadAreWrittenWhole()
{
    QFile::remove(commLogFile(kLogGeneral));
    QThread *worker = QThread::create([] {
        QObject context;
        for (int i = 0; i < 500; ++i)
            WriteCommLogDeferred("LINKS", QByteArrayList{"from the links ", QByteArray::number(i)}, kLogGeneral, "1987",
                                 "RELAYON");
        FlushCommLog();
    });
    worker->start();
    for (int i = 0; i < 500; ++i)
        WriteCommLog("RELAYON", "from the application " + QString::number(i), kLogGeneral, "RELAYON", "RELAYON");
    worker->wait();
    delete worker;
    FlushCommLog();
    QFile f(commLogFile(kLogGeneral));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QCOMPARE(all.count("Sender: LINKS\r\nReceiver: RELAYON\r\nType: 4\r\nSocket: 1987\r\n"), 500);
    QCOMPARE(all.count("Sender: RELAYON\r\n"), 500);
    QCOMPARE(all.count(QByteArray(81, '=') + "\r\n"), 1000);
    for (int i = 0; i < 500; ++i)
        QVERIFY(all.contains("Description: \r\n\r\nfrom the links " + QByteArray::number(i) + "\r\n" + QByteArray(81, '=')));
}

void TestCommLog::traceOrder()
{
    TraceModel &log = TraceModel::log();
    log.clear();
    TraceLog("first");
    TraceLog("second");
    TraceLog("piece", 1);
    QCOMPARE(log.lines().size(), 3);
    QVERIFY(log.lines()[0].endsWith(" second"));
    QVERIFY(log.lines()[1].endsWith(" first"));
    QVERIFY(log.lines()[2].endsWith(" piece"));
    QVERIFY(TraceModel::error().lines().isEmpty());
}

// Lines that each carry a long statement: the window keeps the newest within its character
// budget, dropping at the end away from where the line went; one line over the budget is cut.
void TestCommLog::traceKeepsNewestWithinItsBudget()
{
    TraceModel &log = TraceModel::log();
    log.clear();
    const QString statement(100000, u'x');
    auto chars = [&] {
        qsizetype n = 0;
        for (const QString &line : log.lines())
            n += line.size();
        return n;
    };
    for (int i = 0; i < 30; ++i)
        TraceLog(QString::number(i) + statement);
    QVERIFY(log.lines().size() < 11);
    QVERIFY(chars() <= TraceModel::kMaxChars);
    QVERIFY(log.lines().first().contains(" 29x"));
    QVERIFY(log.lines().last().contains(QStringLiteral(" %1x").arg(30 - log.lines().size())));

    TraceLog("piece" + statement, 1); // at the bottom: the oldest at the top go
    QVERIFY(chars() <= TraceModel::kMaxChars);
    QVERIFY(log.lines().last().contains(" piecex"));
    QVERIFY(!log.lines().first().contains(" 29x"));

    TraceLog(QString(2 * TraceModel::kMaxChars, u'y'));
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines().first().size(), TraceModel::kMaxChars);
    log.clear();
    TraceLog("after");
    QCOMPARE(log.lines().size(), 1);
}

void TestCommLog::getToken()
{
    QString s = "first second";
    QCOMPARE(GetToken(s, " "), QString("first"));
    QCOMPARE(s, QString("second"));
    QCOMPARE(GetToken(s, " "), QString("second"));
    QCOMPARE(s, QString());
    QString t = "XR-88,,US-12";
    QCOMPARE(GetToken(t, ",,"), QString("XR-88"));
    QCOMPARE(t, QString("US-12"));
}

void TestCommLog::pathExists()
{
    QVERIFY(PathExists(programDirectory()));
    WriteCommLog("A", "x", 4, "S", "B");
    QVERIFY(PathExists(commLogFile(4)));
    QVERIFY(!PathExists(programDirectory() + "/nothing-here"));
    QVERIFY(!PathExists(QString()));
    MakeDirQuiet(programDirectory() + "/missing/parent"); // ignored
    QVERIFY(!PathExists(programDirectory() + "/missing"));
}

RELAYON_CORE_TEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
