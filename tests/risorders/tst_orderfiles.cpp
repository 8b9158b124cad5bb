// Order files: the file and its dated backup on disk, byte for byte, and the marking of the
// request.

#include "ClientOptions.h"
#include "CommLog.h"
#include "FaultShim.h"
#include "OrderFiles.h"
#include "OrderGenerator.h"
#include "OrdersFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <QtTest>

class TestOrderFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writesFileAndBackupInLatin1();
    void secondRunReplacesAndDisplacesTheBackup();
    void requestMasterIsMarkedByRevenueToo();
    void skippedRequestIsOnlyMarked();
    void nothingWrittenOrMarked_data();
    void nothingWrittenOrMarked();
    void failedWriteLeavesTheRequestPending();
    void statementsAreTheCorpusStatements();
    void writtenButNotMarkedIsMarkedWithoutASecondFile();
    void batchIsMarkedInOneTransaction();
    void failedFlushLeavesTheRequestUnmarkedUntilItsFileIsDurable_data();
    void failedFlushLeavesTheRequestUnmarkedUntilItsFileIsDurable();

private:
    QString status(const QString &table, const QString &requestNum, const QString &revenue = QString()) const;
    std::unique_ptr<DemoHospital> m_h;
    QDateTime m_now;
};

namespace {
const OrderRequestRow kPena{"US", "100204", "240104", "US240009", "20001", "X", "tbUlRequest"};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

void TestOrderFiles::init()
{
    m_h = std::make_unique<DemoHospital>();
    m_h->fixDates();
    ClientOptions::instance().setClient(2, true);
    m_now = QDateTime(QDate(2024, 1, 5), QTime(15, 4, 3));
    setOrderFileClock([this] { return m_now; });
    TraceModel::log().clear();
    MessageBox::instance().clear();
    SetTraceEnabled(false);
}

void TestOrderFiles::cleanup()
{
    setOrderFileClock({});
    m_h.reset();
}

QString TestOrderFiles::status(const QString &table, const QString &requestNum, const QString &revenue) const
{
    return m_h->value("SELECT StatusHl7 FROM RADIOLOGY.." + table + " WHERE RequestNum = " + sqlStr(requestNum)
                      + (revenue.isEmpty() ? QString() : " AND RevenueID = " + sqlStr(revenue)));
}

void TestOrderFiles::writesFileAndBackupInLatin1()
{
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), kPena, {}, r), GenerateOutcome::Written);

    QCOMPARE(m_h->files(), QStringList{"US20001USX.hl7"});
    const QByteArray bytes = readAll(QDir(gblRequestDir).filePath("US20001USX.hl7"));
    QCOMPARE(bytes, (r.HL7 + "\r\n").toLatin1());
    QVERIFY(bytes.contains("PID|1||100204||PE\xD1" "A^JOS\xC9 GARC\xCD" "A||19680130|M|||88 DEL PILAR ST.^STO. NI\xD1" "O^^"));
    QVERIFY(bytes.endsWith("|\r\x1c\r\r\n"));

    const QString folder = QDir(gblMoveFileDir).filePath("bak/2024 01 05");
    QCOMPARE(m_h->files(folder), QStringList{QString::fromUtf8("US20001USX PEÑA^JOSÉ GARCÍA 100204.hl7")});
    QCOMPARE(readAll(QDir(folder).filePath(QString::fromUtf8("US20001USX PEÑA^JOSÉ GARCÍA 100204.hl7"))), bytes);

    QCOMPARE(status("tbUlRequest", "20001"), QString("X"));
    QVERIFY(traced("Done US20001USX"));
}

void TestOrderFiles::secondRunReplacesAndDisplacesTheBackup()
{
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), kPena, {}, r), GenerateOutcome::Written);
    QVERIFY(!traced("File already exists"));
    m_now = m_now.addSecs(61);
    QCOMPARE(GenerateOrderFile(m_h->db(), kPena, {}, r), GenerateOutcome::Written);
    QVERIFY(traced("File already exists"));
    QVERIFY(traced("Bak File already exists"));
    QCOMPARE(m_h->files(), QStringList{"US20001USX.hl7"});
    const QString bak = QDir(gblMoveFileDir).filePath("bak");
    QCOMPARE(m_h->files(bak), QStringList{"US20001USX2024 01 05 15 05 04.hl7"});
    QCOMPARE(m_h->files(QDir(bak).filePath("2024 01 05")).size(), 1);
}

void TestOrderFiles::requestMasterIsMarkedByRevenueToo()
{
    // Request 70001 of P4 in the shared table; the same number under C1 must stay pending.
    m_h->execute("UPDATE RADIOLOGY..tbRequestMaster SET RequestNum = '70001', StatusHl7 = '' WHERE RequestNum = '80001'");
    SetTraceEnabled(true);
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), {"P4", "100216", "24000116B", "P4240031", "70001", "", "tbRequestMaster"}, {},
                               r),
             GenerateOutcome::Written);
    QCOMPARE(status("tbRequestMaster", "70001", "P4"), QString("X"));
    QCOMPARE(status("tbRequestMaster", "70001", "C1"), QString(""));
    QVERIFY(traced("UPDATE RADIOLOGY..tbRequestMaster set StatusHl7 = 'X' WHERE Revenueid ='P4' AND RequestNum = '70001'"));
    SetTraceEnabled(false);

    QCOMPARE(markRequestStatements("XR", "O'1"),
             QStringList{"UPDATE RADIOLOGY..tbXRRequest set StatusHl7 = 'X' where RequestNum = 'O''1'"});
}

void TestOrderFiles::skippedRequestIsOnlyMarked()
{
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), kPena, ItemFilters{{}, {{"US", "12"}}}, r), GenerateOutcome::MarkedOnly);
    QCOMPARE(m_h->files(), QStringList{});
    QCOMPARE(status("tbUlRequest", "20001"), QString("X"));
}

void TestOrderFiles::nothingWrittenOrMarked_data()
{
    QTest::addColumn<QString>("requestDir");
    QTest::addColumn<QString>("requestNum");
    QTest::addColumn<QString>("trace");
    QTest::newRow("blank request directory") << "  " << "20001" << "";
    QTest::newRow("request not found") << "" << "29999" << "none generated for 29999";
}

void TestOrderFiles::nothingWrittenOrMarked()
{
    QFETCH(QString, requestDir);
    QFETCH(QString, requestNum);
    QFETCH(QString, trace);
    if (!requestDir.isEmpty())
        gblRequestDir = requestDir;
    OrderRequestRow row = kPena;
    row.RequestNum = requestNum;
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), row, {}, r), GenerateOutcome::NothingDone);
    QCOMPARE(status("tbUlRequest", "20001"), QString(""));
    QVERIFY(!QDir(QDir(gblMoveFileDir).filePath("bak/2024 01 05")).exists());
    if (!trace.isEmpty())
        QVERIFY(traced(trace));
}

void TestOrderFiles::failedWriteLeavesTheRequestPending()
{
    gblRequestDir = QDir(m_h->dir.path()).filePath("no/such/dir");
    OrderResults r;
    QCOMPARE(GenerateOrderFile(m_h->db(), kPena, {}, r), GenerateOutcome::Failed);
    QCOMPARE(status("tbUlRequest", "20001"), QString(""));
    bool found = false;
    for (const QString &line : TraceModel::log().lines())
        found = found || (line.contains(" cmdGenerateHL7_Click ")
                          && line.endsWith(" FileName:" + QDir(gblRequestDir).filePath("US20001USX.hl7")));
    QVERIFY2(found, qPrintable(TraceModel::log().text()));
}

// The builders make the statements of the corpus, word for word.
void TestOrderFiles::statementsAreTheCorpusStatements()
{
    QCOMPARE(markRequestStatements("P4", "70001"), QStringList{testsupport::corpusStatement("markRequestStatements P4")});
    QCOMPARE(markRequestStatements("XR", "10001"), QStringList{testsupport::corpusStatement("markRequestStatements XR")});
    QCOMPARE(cancelSentStatement("10008", "XR"), testsupport::corpusStatement("cancelSentStatement"));

    RadiologyOrderData d;
    d.row.IDNum = "240101";
    d.row.RequestNum = "10001";
    d.row.RevenueID = "XR";
    d.row.HospNum = "100201";
    d.row.RefNum = "XR240001";
    d.ItemCode = "88";
    d.TransDate = QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9));
    const QDateTime exported(QDate(2024, 1, 5), QTime(14, 6, 0, 123));
    QCOMPARE(hl7LogStatement(d, false, exported), testsupport::corpusStatement("hl7LogStatement"));
    QCOMPARE(hl7LogStatement(d, true, exported), testsupport::corpusStatement("hl7LogStatement skipped"));
}

// The order file reached the RIS but the request could not be marked (the server went away):
// the next try marks it without writing it again, so the RIS gets the order once.
void TestOrderFiles::writtenButNotMarkedIsMarkedWithoutASecondFile()
{
    FailingConnection failing(m_h->db());
    failing.failOn = {"set StatusHl7 = 'X'"};
    OrderResults r;
    QCOMPARE(GenerateOrderFile(&failing, kPena, {}, r), GenerateOutcome::Failed);
    QCOMPARE(status("tbUlRequest", "20001"), QString(""));
    QCOMPARE(m_h->files(), QStringList{"US20001USX.hl7"});
    QVERIFY(QFile::rename(QDir(gblRequestDir).filePath("US20001USX.hl7"), m_h->dir.filePath("taken.hl7"))); // the RIS takes it

    failing.failOn.clear();
    QCOMPARE(GenerateOrderFile(&failing, kPena, {}, r), GenerateOutcome::Written);
    QCOMPARE(status("tbUlRequest", "20001"), QString("X"));
    QCOMPARE(m_h->files(), QStringList{});
    QCOMPARE(m_h->open("SELECT 1 FROM Radiology..tbHl7Logs WHERE RequestNum = '20001US' AND ExportDate IS NOT NULL")
                 .recordCount(), 1);
    // Later orders of the request are written again as usual (a reset status, a resend).
    m_h->execute("UPDATE RADIOLOGY..tbUlRequest SET StatusHl7 = '' WHERE RequestNum = '20001'");
    QCOMPARE(GenerateOrderFile(&failing, kPena, {}, r), GenerateOutcome::Written);
    QCOMPARE(m_h->files(), QStringList{"US20001USX.hl7"});
}

// The requests of a batch are marked together: a mark that fails leaves none of them marked,
// and none of their files is written again afterwards.
void TestOrderFiles::batchIsMarkedInOneTransaction()
{
    const OrderRequestRow xr{"XR", "100201", "240101", "XR240001", "10001", "", "tbXRRequest"};
    FailingConnection failing(m_h->db());
    failing.failOn = {"set StatusHl7 = 'X' where RequestNum = '20001'"};
    OrderResults r;
    const QList<GenerateOutcome> first = GenerateOrderFiles(&failing, {xr, kPena}, {}, r);
    QCOMPARE(first, (QList<GenerateOutcome>{GenerateOutcome::Failed, GenerateOutcome::Failed}));
    QCOMPARE(status("tbXRRequest", "10001"), QString(""));
    QCOMPARE(m_h->files().size(), 2);
    failing.failOn.clear();
    for (const QString &f : m_h->files())
        QVERIFY(QFile::remove(QDir(gblRequestDir).filePath(f))); // the RIS takes them
    QCOMPARE(GenerateOrderFiles(&failing, {xr, kPena}, {}, r),
             (QList<GenerateOutcome>{GenerateOutcome::Written, GenerateOutcome::Written}));
    QCOMPARE(m_h->files(), QStringList{});
    QCOMPARE(status("tbXRRequest", "10001"), QString("X"));
    QCOMPARE(status("tbUlRequest", "20001"), QString("X"));
}

void TestOrderFiles::failedFlushLeavesTheRequestUnmarkedUntilItsFileIsDurable_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("placed");   // the order file reached the RIS on the failed try
    QTest::addColumn<bool>("batchWide"); // the operator is told (the journal, a directory)
    // The order's own file: that order fails, written again next time.
    QTest::newRow("order file's write-back") << "sync_file_range,fdatasync" << "*/requests/.relayon-*" << 1 << false
                                             << false;
    // Its directory entry: the file is there but the request is not marked; the next try marks
    // it without a second file. The grouped flush that fails is the failure: no flush after it.
    QTest::newRow("request directory's flush") << "syncfs,fsync" << "*/requests" << 1 << true << true;
    // The journal's note: nothing is placed; its files go once the journal is sound again.
    QTest::newRow("journal's flush") << "fdatasync" << "*/Relayon_Orders.journal" << 1 << false << true;
    QTest::newRow("journal's write") << "write" << "*/Relayon_Orders.journal" << 1 << false << true;
}

// A request is marked only once its order file, data and directory entry, is on the disk: a
// flush that fails leaves it unmarked, and it goes out later, once.
void TestOrderFiles::failedFlushLeavesTheRequestUnmarkedUntilItsFileIsDurable()
{
    QFETCH(QString, calls);
    QFETCH(QString, pattern);
    QFETCH(int, times);
    QFETCH(bool, placed);
    QFETCH(bool, batchWide);
    const OrderRequestRow xr{"XR", "100201", "240101", "XR240001", "10001", "", "tbXRRequest"};
    OrderResults r;
    int delivered = 0;
    const auto takeOrders = [&] { // as the RIS does
        for (const QString &f : m_h->files()) {
            QVERIFY(QFile::rename(QDir(gblRequestDir).filePath(f), m_h->dir.filePath(f + QString::number(++delivered))));
        }
    };
    {
        faultshim::Fault fault(calls, pattern, times);
        QCOMPARE(GenerateOrderFiles(m_h->db(), {xr}, {}, r), QList<GenerateOutcome>{GenerateOutcome::Failed});
        QCOMPARE(fault.failed().size(), times);
    }
    QCOMPARE(status("tbXRRequest", "10001"), QString(""));
    QCOMPARE(m_h->files(), placed ? QStringList{"CR10001XRX.hl7"} : QStringList{});
    QCOMPARE(m_h->open("SELECT 1 FROM Radiology..tbHl7Logs WHERE RequestNum = '10001XR'").recordCount(), 0);
    const QString told = "Orders are not marked as sent: ";
    QCOMPARE(MessageBox::instance().text().contains(told), batchWide);
    takeOrders();

    QCOMPARE(GenerateOrderFiles(m_h->db(), {xr}, {}, r), QList<GenerateOutcome>{GenerateOutcome::Written});
    takeOrders();
    QCOMPARE(delivered, 1);
    QCOMPARE(status("tbXRRequest", "10001"), QString("X"));
    QCOMPARE(m_h->open("SELECT 1 FROM Radiology..tbHl7Logs WHERE RequestNum = '10001XR'").recordCount(), 1);
    // No temporary file is left behind, in the request directory or with the backups.
    QCOMPARE(QDir(gblRequestDir).entryList(QDir::Files | QDir::Hidden), QStringList{});
    const QString folder = QDir(gblMoveFileDir).filePath("bak/2024 01 05");
    QCOMPARE(QDir(folder).entryList({".relayon-*"}, QDir::Files | QDir::Hidden), QStringList{});
    QCOMPARE(m_h->files(folder).size(), 1);
}

RELAYON_FAULT_TEST_MAIN(TestOrderFiles)
#include "tst_orderfiles.moc"
