// What a power cut would find, read from a system-call trace of the real program. Results:
// relayon --service takes laboratory results on its result port, and every "AA" it sends comes
// after the result file's data and its directory entry were flushed; a flush made to fail
// (a file's, a burst's syncfs, the directory's) gets "AE" for every result it covered and
// leaves none of their files: it is never made again into an "AA". Orders: relayon in file mode writes the order files of its pending requests under strace, and every order file
// (and its backup) has its data and its directory entry flushed, and its note in the order
// journal flushed, before the transaction that marks the request as sent. With a flush made to
// fail once (the fault shim), nothing is marked on the strength of it, and every request still
// goes out, once.

#include "FaultShim.h"
#include "Hospital.h"
#include "DemoRequests.h"
#include "SyscallTrace.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/stat.h>

using syscalltrace::Call;
using syscalltrace::Trace;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The process strace started (its only child).
pid_t tracedChild(qint64 stracePid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(stracePid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().split(' ').value(0).toInt());
}

} // namespace

class TestDurability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void resultsAreAcknowledgedOnlyWhenDurable_data();
    void resultsAreAcknowledgedOnlyWhenDurable();
    void ordersAreMarkedOnlyWhenTheirFilesAreDurable_data();
    void ordersAreMarkedOnlyWhenTheirFilesAreDurable();
};

void TestDurability::initTestCase()
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QFAIL("strace is missing: scripts/setup installs it");
}

void TestDurability::resultsAreAcknowledgedOnlyWhenDurable_data()
{
    // The rounds the workstation sends, each one write (and one turn of the links): lock-step,
    // then a burst; a result whose id begins "LONG" is longer than a disk block.
    QTest::addColumn<QByteArrayList>("rounds");
    QTest::addColumn<QString>("calls");          // the flush made to fail once ...
    QTest::addColumn<QString>("pattern");        // ... on this path
    QTest::addColumn<QByteArrayList>("refused"); // the results answered "AE"
    const QByteArrayList usual{"STEP0", "STEP1", "STEP2", "STEP3", "STEP4", "BURST0 BURST1 BURST2 BURST3 BURST4 BURST5"};
    const QByteArrayList burst{"BURST0", "BURST1", "BURST2", "BURST3", "BURST4", "BURST5"};
    QTest::newRow("no fault") << usual << QString() << QString() << QByteArrayList{};
    // Alone in its turn, a file is flushed by itself (fdatasync).
    QTest::newRow("a result's flush fails") << usual << "fdatasync,sync_file_range" << "*/results/*STEP0*"
                                            << QByteArrayList{"STEP0"};
    // In a turn of several files, one syncfs() may flush them all; each file's write-back is
    // still checked by itself (a waiting sync_file_range).
    QTest::newRow("a burst's file's flush fails") << usual << "fdatasync,sync_file_range" << "*/results/*BURST2*"
                                                  << QByteArrayList{"BURST2"};
    // The syncfs() of a burst fails: every file of the turn is taken back, none flushed again
    // by itself into an "AA".
    QTest::newRow("a burst's syncfs fails") << usual << "syncfs" << "*/results/*" << burst;
    // The directory's flush fails once (the kernel says so once): the name it was to make
    // durable is taken back, not flushed again into an "AA".
    QTest::newRow("the directory's flush fails after one result") << usual << "fsync" << "*/results"
                                                                   << QByteArrayList{"STEP0"};
    // Longer results are named after their data's flush, then the directory is flushed once
    // for the whole turn: its failure takes back every name of the turn.
    QTest::newRow("the directory's flush fails after a burst")
        << QByteArrayList{"LONG0 LONG1 LONG2", "STEP0", "STEP1"} << "fsync" << "*/results"
        << QByteArrayList{"LONG0", "LONG1", "LONG2"};
}

void TestDurability::resultsAreAcknowledgedOnlyWhenDurable()
{
    QFETCH(QByteArrayList, rounds);
    QFETCH(QString, calls);
    QFETCH(QString, pattern);
    QFETCH(QByteArrayList, refused);
    const bool fault = !calls.isEmpty();
    QTemporaryDir home;
    const auto path = [&](const QString &name) { return home.filePath(name); };
    const QString hospital = path("hospital");
    hospitaldb::Hospital::create(hospital, true);
    for (const char *d : {"config/relayon", "data/relayon", "results"})
        QVERIFY(QDir().mkpath(path(d)));
    QTcpServer host; // the laboratory host's request port: the outbound link has somewhere to go
    QVERIFY(host.listen(QHostAddress::LocalHost, 0));
    QTcpServer probe; // a free port for the result port
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 resultPort = probe.serverPort();
    probe.close();
    const auto ini = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(path("config"), name, text));
    };
    ini("KALDRA Current User.ini", "[Connection]\nServer=" + hospital.toUtf8() + "\n");
    // The result poll is slowed so that the trace sees the results placed, not also taken.
    ini("KALDRA HL7 Relayon.ini",
        "[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=60000\n[Connection]\nConnectionMode=0\n"
        "HostIP=127.0.0.1\nRequestPort=" + QByteArray::number(host.serverPort()) + "\nResultPort="
            + QByteArray::number(resultPort) + "\n[MSH]\nMessageTypeACK=ACK\n[Directory]\nResults="
            + path("results").toUtf8() + "\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.remove("QT_QPA_PLATFORM");
    QProcessEnvironment shim = env;
    faultshim::preloadInto(shim);
    QStringList tracedEnvironment{"LD_PRELOAD=" + shim.value("LD_PRELOAD"), "ASAN_OPTIONS=" + shim.value("ASAN_OPTIONS")};
    if (fault)
        tracedEnvironment << "RELAYON_FAULT_CALLS=" + calls << "RELAYON_FAULT_PATH=" + pattern << "RELAYON_FAULT_TIMES=1"
                          << "RELAYON_FAULT_LOG=" + path("faults");
    const QString traceFile = path("trace");
    QProcess strace;
    strace.setProcessEnvironment(env);
    strace.setStandardOutputFile(path("stdout"));
    strace.setStandardErrorFile(path("stderr"));
    strace.start("strace", syscalltrace::straceArguments(traceFile, RELAYON_BIN "/relayon", {"--service"}, tracedEnvironment));
    QVERIFY(strace.waitForStarted());

    QTcpSocket ws;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            ws.abort();
            ws.connectToHost(QHostAddress::LocalHost, resultPort);
            return ws.waitForConnected(1000);
        }(),
        60000);
    // Lock-step, then a burst of several in one turn.
    QHash<QByteArray, QByteArray> answers; // control id -> "AA" or "AE"
    const auto send = [&](const QList<QByteArray> &ids) {
        QByteArray frames;
        for (const QByteArray &id : ids)
            frames += "\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|" + id + "|P|2.3\rPID|1||100201\r"
                      "OBX|1|NM|GLU||5.5|\r"
                      + (id.startsWith("LONG") ? "NTE|1||" + QByteArray(4500, 'x') + "\r" : QByteArray()) + "\x1c\r";
        ws.write(frames);
        QByteArray acks;
        while (acks.count("\x1c\r") < ids.size() && ws.waitForReadyRead(20000))
            acks += ws.readAll();
        for (const QByteArray &ack : acks.split('\x1c')) {
            const qsizetype msa = ack.indexOf("\rMSA|");
            if (msa >= 0) {
                const QList<QByteArray> f = ack.mid(msa + 1).split('|');
                answers.insert(f.value(2), f.value(1));
            }
        }
    };
    qsizetype results = 0;
    for (const QByteArray &round : std::as_const(rounds)) {
        const QByteArrayList ids = round.split(' ');
        results += ids.size();
        send(ids);
    }
    QCOMPARE(answers.size(), results);
    const pid_t relayon = tracedChild(strace.processId());
    QVERIFY(relayon > 0);
    ::kill(relayon, SIGTERM);
    QVERIFY(strace.waitForFinished(60000));

    // The refused results' flush failed: they were answered "AE" and left no file; every other "AA".
    if (fault)
        QCOMPARE(QFile(path("faults")).size() > 0, true);
    const QStringList placed = QDir(path("results")).entryList({"*.hl7"}, QDir::Files);
    QCOMPARE(placed.size(), results - refused.size());
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const bool failed = refused.contains(it.key());
        QVERIFY2(it.value() == (failed ? "AE" : "AA"), it.key().constData());
        const bool filed = std::any_of(placed.cbegin(), placed.cend(),
                                       [&](const QString &name) { return name.contains(QString::fromLatin1(it.key())); });
        QVERIFY2(filed != failed, it.key().constData());
    }

    // Every "AA" on the wire comes after its file's data and directory entry were flushed.
    const Trace trace = Trace::read(traceFile);
    QStringList problems;
    int promises = 0;
    for (const qsizetype r : trace.renamesInto(path("results"), "*.hl7")) {
        const QString from = trace.at(r).paths.value(0);
        const QString to = trace.at(r).paths.value(1);
        const QByteArray id = QFileInfo(to).completeBaseName().section('-', 1).toLatin1();
        const qsizetype promise = trace.find(
            [&](const Call &c) {
                return (c.name == "writev" || c.name == "write" || c.name == "sendmsg" || c.name == "sendto")
                       && !c.fdPath.startsWith('/') && c.line.contains("MSA|AA|") && c.line.contains(id);
            },
            r + 1);
        if (promise < 0)
            continue; // a result that was not acknowledged "AA"
        ++promises;
        // A small file may be renamed before its flush (one block is written whole): its data
        // is flushed under either name before the answer.
        const qsizetype written = trace.lastWrite(from, r);
        if (written < 0 || (trace.dataFlush(from, written + 1, r) < 0 && trace.dataFlush(to, r + 1, promise) < 0))
            problems << to + ": its data was not flushed before its AA";
        if (trace.entryFlush(path("results"), r + 1, promise) < 0)
            problems << to + ": its directory entry was not flushed before its AA";
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(promises, results - refused.size());
}

void TestDurability::ordersAreMarkedOnlyWhenTheirFilesAreDurable_data()
{
    QTest::addColumn<QString>("calls"); // the fault: calls, file pattern, how many
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("times");
    // No fault: the feeds' order files too (the edited patients' and the prepared orders').
    QTest::newRow("no fault") << "" << "" << 0;
    // The batch's directory cannot be flushed (the grouped flush, then the directory's own):
    // nothing of the batch is marked; the next pass marks it without second files.
    QTest::newRow("request directory's flush") << "syncfs,fsync" << "*/requests" << 2;
    // One order file's write-back fails: that order is written again later.
    QTest::newRow("an order file's write-back") << "sync_file_range,fdatasync" << "*/requests/.relayon-*" << 1;
    // The batch's notes cannot be flushed: nothing is placed or marked.
    QTest::newRow("order journal's flush") << "fdatasync" << "*/Relayon_Orders.journal" << 1;
}

void TestDurability::ordersAreMarkedOnlyWhenTheirFilesAreDurable()
{
    QFETCH(QString, calls);
    QFETCH(QString, pattern);
    QFETCH(int, times);
    const bool feeds = calls.isEmpty(); // the feeds write into the request directory too
    QTemporaryDir home;
    const auto path = [&](const QString &name) { return home.filePath(name); };
    const QString hospital = path("hospital");
    hospitaldb::Hospital::create(hospital, true);
    {
        hospitaldb::Hospital h(hospital);
        QVERIFY(hospitaldb::addDemoRequests(h, 120) > 100);
    }
    for (const char *d : {"config/relayon", "data/relayon", "requests", "results", "completed", "moved"})
        QVERIFY(QDir().mkpath(path(d)));
    const auto ini = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(path("config"), name, text));
    };
    ini("KALDRA Current User.ini", "[Connection]\nServer=" + hospital.toUtf8() + "\n");
    ini("KALDRA HL7 Relayon.ini",
        "[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=1000\n[Connection]\nConnectionMode=-1\n"
        "[Directory]\nRequests=" + path("requests").toUtf8() + "\nResults=" + path("results").toUtf8()
            + "\nRISCompleted=" + path("completed").toUtf8() + "\nMoveFile=1\nMoveFileDir=" + path("moved").toUtf8()
            + "\n[HL7%20Result%20Reader%20and%20Edit%20Patient%20HL7%20messages]\nchkRequests=" + (feeds ? "1" : "0")
            + "\nchkProcessEdit=" + (feeds ? "1" : "0") + "\n");

    // The requests the order cycle will send.
    struct Request {
        QString table;
        QString number;
    };
    QList<Request> pending;
    std::optional<hospitaldb::Hospital> reader(std::in_place, hospital);
    const QStringList tables{"tbXRRequest", "tbUlRequest", "tbOBULRequest", "tbCTRequest", "tbMRIRequest",
                             "tbMammoMaster", "tbNUCMaster", "tbRequestMaster"};
    for (const QString &table : tables)
        for (const QVariantList &row : reader->query("SELECT RequestNum FROM Radiology." + table
                                                     + " WHERE RequestNum <> '' AND IFNULL(StatusHl7, '') = '' "
                                                       "AND IFNULL(SWFin, '') <> 'C' AND TransDate > "
                                                       "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 day')")
                                           .rows)
            pending.append({table, row[0].toString()});
    QVERIFY(pending.size() > 100);
    const auto unsent = [&] {
        int n = 0;
        for (const Request &r : std::as_const(pending))
            n += reader->query("SELECT 1 FROM Radiology." + r.table + " WHERE RequestNum = ? AND IFNULL(StatusHl7, '') <> 'X'",
                               {r.number}).rows.size();
        return n;
    };

    // relayon under strace, the shim preloaded into it alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcessEnvironment shim = env;
    faultshim::preloadInto(shim);
    QStringList tracedEnvironment{"LD_PRELOAD=" + shim.value("LD_PRELOAD"), "ASAN_OPTIONS=" + shim.value("ASAN_OPTIONS")};
    if (!calls.isEmpty())
        tracedEnvironment << "RELAYON_FAULT_CALLS=" + calls << "RELAYON_FAULT_PATH=" + pattern
                          << "RELAYON_FAULT_TIMES=" + QString::number(times) << "RELAYON_FAULT_LOG=" + path("faults");
    const QString traceFile = path("trace");
    QProcess strace;
    strace.setProcessEnvironment(env);
    strace.setStandardOutputFile(QProcess::nullDevice());
    strace.setStandardErrorFile(path("stderr"));
    strace.start("strace", syscalltrace::straceArguments(traceFile, RELAYON_BIN "/relayon", {}, tracedEnvironment));
    QVERIFY(strace.waitForStarted());

    // The first cycle starts ten seconds after the order generator opens.
    QTRY_VERIFY_WITH_TIMEOUT(unsent() == 0, 120000);
    if (feeds) { // the feeds' files (the demo's prepared order and patient edit), each marked when placed
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("requests/US20004USR.hl7")) && QFile::exists(path("requests/ADT100204A.hl7")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(reader->query("SELECT 1 FROM Radiology.tbMasterHL7 WHERE IFNULL(HL7Status, '') <> 'X'")
                                     .rows.isEmpty(),
                                 30000);
    }
    reader.reset();
    const pid_t relayon = tracedChild(strace.processId());
    QVERIFY(relayon > 0);
    ::kill(relayon, SIGTERM);
    QVERIFY(strace.waitForFinished(60000));

    if (!calls.isEmpty()) {
        QFile faults(path("faults"));
        QVERIFY(faults.open(QIODevice::ReadOnly));
        QCOMPARE(int(faults.readAll().count('\n')), times);
    }

    const Trace trace = Trace::read(traceFile);
    const QString bak = QDir(path("moved")).filePath("bak/" + QDate::currentDate().toString("yyyy MM dd"));
    const QList<qsizetype> orders = trace.renamesInto(path("requests"), "*.hl7");
    const QList<qsizetype> backups = trace.renamesInto(bak, "*.hl7");
    QVERIFY(orders.size() >= pending.size());
    QVERIFY(backups.size() >= pending.size());
    // The transaction that marks them: the next write into the hospital after the rename.
    const auto nextMark = [&](qsizetype rename) {
        return trace.find([&](const Call &c) { return syscalltrace::writesUnder(c, hospital); }, rename + 1);
    };
    QStringList problems = syscalltrace::unflushedBefore(trace, orders + backups, nextMark);
    // The order's note is on the disk before its file is placed.
    const QString journal = path("data/relayon/Relayon_Orders.journal");
    for (const qsizetype r : std::as_const(orders)) {
        if (trace.at(r).paths.value(0).endsWith(".noted")) { // the generator's, not a feed's
            const qsizetype noted = trace.lastWrite(journal, r);
            if (noted < 0 || trace.dataFlush(journal, noted + 1, r) < 0)
                problems << trace.at(r).paths.value(1) + ": its note was not flushed before it was placed";
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join('\n')));

    // Each order went out once: no order file placed twice.
    QHash<QString, int> placed;
    for (const qsizetype r : std::as_const(orders))
        ++placed[trace.at(r).paths.value(1)];
    for (auto it = placed.cbegin(); it != placed.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + " placed " + QString::number(it.value()) + " times"));

    if (feeds) {
        // What only its owner may read, and what the RIS reads, after a run.
        for (const char *file : {"data/relayon/Relayon_Orders.journal", "data/relayon/Relayon_Intake.journal",
                                 "hospital/Radiology.db", "hospital/Password.db", "hospital/main.db"})
            if (QFile::exists(path(file)))
                QVERIFY2(modeOf(path(file)) == 0600, file);
        QCOMPARE(modeOf(hospital), mode_t(0700));
        const mode_t shared = 0666 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }();
        QCOMPARE(modeOf(trace.at(orders.first()).paths.value(1)), shared);
        QCOMPARE(modeOf(trace.at(backups.first()).paths.value(1)), shared);
    }
}

RELAYON_TEST_MAIN(TestDurability)
#include "tst_durability.moc"
