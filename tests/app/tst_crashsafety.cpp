// Crash safety, proven on the real program: relayon in file mode takes result and completion
// files as a RIS drops them, and writes orders that a RIS takes away, while the test kills it
// with SIGKILL at random moments and starts it again. At the end every result is stored
// exactly once (its history row and its archived file), or its file still waits, or lies in
// failed/; nothing is lost. Every request the cycles marked as sent has exactly one order
// file, and none has two.

#include "DemoRequests.h"
#include "Hospital.h"
#include "OrderMessage.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A RIS's result for demo request 10001 (chest PA of ANA SANTOS), its report "Finding N.".
QByteArray resultMessage(int n)
{
    const QByteArray finding = "Finding " + QByteArray::number(n) + ".";
    return "MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORU^R01|R" + QByteArray::number(n) + "|P|2.3\r"
           "PID|||100201||SANTOS^ANA^REYES\r"
           "PV1||I|301-A||||1010^MERCADO^ELISA||||||||||||240101\r"
           "ORC|RE|10001XR|||||||20240105123000\r"
           "OBR|1|10001XR||CR88^CHEST PA|||20240105130000|||||||||||||||20240105131000||CR||||||||1001^^DR MANALO^1001\r"
           "OBX|1|TX|CR88||" + finding + "||||||F\r"
           "OBX|2|TX|CR88||Radiologist  : DR MANALO||||||F\r";
}

QByteArray completionMessage(int n)
{
    return "MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C" + QByteArray::number(n) + "|P|2.3\r"
           "PID|||100201\rPV1||I|||||||||||||||||240101\rORC|SC|10001\r"
           "OBR||10001||||||||||||||||||||20240105" + QTime(14, 0).addSecs(n).toString("HHmmss").toLatin1() + "||CR\r";
}

// Drops a file as a RIS does: written aside, then renamed into the directory.
void drop(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir + "/." + name + ".part");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.close();
        f.rename(dir + "/" + name);
    }
}

// Entries a journal holds open (work a kill interrupted): lines of a state other than "D"
// whose key no later "D" line closes.
int openJournalEntries(const QString &path)
{
    QHash<QByteArray, char> open;
    for (const QByteArray &line : readAll(path).split('\n')) {
        if (line.size() < 3)
            continue;
        const QByteArray key = line.mid(2, line.indexOf(' ', 2) - 2);
        if (line[0] == 'D')
            open.remove(key);
        else
            open.insert(key, line[0]);
    }
    return int(open.size());
}

QStringList filesIn(const QString &dir, const QString &pattern = QStringLiteral("*"))
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomNothingLostNothingTwice();

private:
    QString path(const QString &name) const { return m_home.filePath(name); }
    void start();
    void kill(int signal);
    // The RIS takes the order files away, each under a name of its own.
    void takeOrders();

    QTemporaryDir m_home;
    QProcess m_relayon;
    int m_taken = 0;
    int m_interrupted = 0; // journal entries a kill left open
};

void TestCrashSafety::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_relayon.setProcessEnvironment(env);
    m_relayon.setStandardOutputFile(QProcess::nullDevice());
    m_relayon.setStandardErrorFile(QProcess::nullDevice());
    m_relayon.start(QStringLiteral(RELAYON_BIN "/relayon"), {});
    QVERIFY(m_relayon.waitForStarted());
}

void TestCrashSafety::kill(int signal)
{
    ::kill(pid_t(m_relayon.processId()), signal);
    QVERIFY(m_relayon.waitForFinished(30000));
    for (const char *journal : {"data/relayon/Relayon_Intake.journal", "data/relayon/Relayon_Orders.journal"})
        m_interrupted += openJournalEntries(path(QLatin1String(journal)));
}

void TestCrashSafety::takeOrders()
{
    for (const QString &name : filesIn(path("requests"), "*.hl7"))
        QFile::rename(path("requests/") + name, path("taken/") + name + "." + QString::number(++m_taken));
}

void TestCrashSafety::killedAtRandomNothingLostNothingTwice()
{
    const QString hospital = path("hospital");
    hospitaldb::Hospital::create(hospital, true);
    {
        hospitaldb::Hospital h(hospital);
        QVERIFY(hospitaldb::addDemoRequests(h, 1500) > 1000);
    }
    for (const char *d : {"config/relayon", "data/relayon", "requests", "results", "completed", "moved", "taken"})
        QVERIFY(QDir().mkpath(path(d)));
    const auto ini = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(path("config"), name, text));
    };
    ini("KALDRA Current User.ini", "[Connection]\nServer=" + hospital.toUtf8() + "\n");
    ini("KALDRA HL7 Relayon.ini",
        "[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=1000\n[Connection]\nConnectionMode=-1\n"
        "[Directory]\nRequests=" + path("requests").toUtf8() + "\nResults=" + path("results").toUtf8()
            + "\nRISCompleted=" + path("completed").toUtf8() + "\nMoveFile=1\nMoveFileDir=" + path("moved").toUtf8()
            + "\n[HL7%20Result%20Reader%20and%20Edit%20Patient%20HL7%20messages]\nchkProcessCompleted=1\n");

    // The requests the order cycles will send.
    struct Request {
        QString fileName;
        QString table;
        QString number;
    };
    QList<Request> pending;
    {
        hospitaldb::Hospital h(hospital);
        for (const char *table : {"tbXRRequest", "tbUlRequest", "tbOBULRequest", "tbCTRequest", "tbMRIRequest",
                                  "tbMammoMaster", "tbNUCMaster", "tbRequestMaster"}) {
            const auto rs = h.query(QStringLiteral("SELECT RevenueID, RequestNum, IFNULL(SWFin, '') FROM Radiology.")
                                    + table
                                    + " WHERE RequestNum <> '' AND IFNULL(StatusHl7, '') = '' AND IFNULL(SWFin, '') <> 'C'"
                                      " AND TransDate > strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 day')");
            // The file name without its last letter, the request's SWFin, which a result may change.
            for (const QVariantList &row : rs.rows)
                pending.append({orderFileName(row[0].toString(), row[1].toString(), row[2].toString()).chopped(1),
                                QString::fromLatin1(table), row[1].toString()});
        }
    }
    QVERIFY(pending.size() > 1000);

    const int results = 300, completions = 100;
    int dropped = 0, kills = 0;
    QRandomGenerator random(20261212);
    // Results and completions arriving in bursts while relayon runs, killed at random moments
    // while it works them off.
    while (dropped < results + completions) {
        start();
        QTest::qWait(300 + int(random.bounded(300))); // signed in, polls running
        for (int k = 0; k < 50 && dropped < results + completions; ++k, ++dropped) {
            if (dropped < results)
                drop(path("results"), QStringLiteral("r%1.hl7").arg(dropped, 4, 10, QLatin1Char('0')),
                     resultMessage(dropped));
            else
                drop(path("completed"), QStringLiteral("c%1.hl7").arg(dropped - results, 4, 10, QLatin1Char('0')),
                     completionMessage(dropped - results));
        }
        QTest::qWait(int(random.bounded(120)));
        kill(SIGKILL);
        ++kills;
    }
    // Order cycles (the first starts ten seconds after the window opens), killed as they run.
    for (int k = 0; k < 3; ++k) {
        start();
        QElapsedTimer t;
        t.start();
        const int lifetime = 10300 + int(random.bounded(2500));
        while (t.elapsed() < lifetime) {
            takeOrders();
            QTest::qWait(50);
        }
        kill(SIGKILL);
        ++kills;
    }
    // A last run until every file is taken and every request sent, stopped as the service
    // manager stops it.
    std::optional<hospitaldb::Hospital> reader(std::in_place, hospital);
    const auto unsent = [&] {
        int n = 0;
        for (const Request &r : std::as_const(pending))
            n += reader->query("SELECT 1 FROM Radiology." + r.table + " WHERE RequestNum = ? AND IFNULL(StatusHl7, '') <> 'X'",
                         {r.number}).rows.size();
        return n;
    };
    start();
    QElapsedTimer t;
    t.start();
    const auto done = [&] {
        takeOrders();
        return filesIn(path("results"), "*.hl7").isEmpty() && filesIn(path("completed"), "*.hl7").isEmpty()
               && unsent() == 0 && t.elapsed() > 3000; // and up: its signal handlers in place
    };
    QTRY_VERIFY_WITH_TIMEOUT(done(), 120000);
    kill(SIGTERM);
    QCOMPARE(m_relayon.exitCode(), 0);
    takeOrders(); // the files of a batch placed just before the stop
    reader.reset();

    // Results: each stored exactly once with its archived file, or waiting, or set aside.
    hospitaldb::Hospital h(hospital);
    QList<int> stored(results, 0), archived(results, 0), waiting(results, 0), failed(results, 0);
    const auto count = [&](const QByteArray &text, QList<int> &counts) {
        const qsizetype at = text.indexOf("Finding ");
        if (at < 0)
            return;
        const int n = text.mid(at + 8, text.indexOf('.', at) - at - 8).toInt();
        if (n >= 0 && n < results)
            ++counts[n];
    };
    for (const QVariantList &row : h.query("SELECT Interpretation FROM Radiology.tbXRResultHistory "
                                           "WHERE RequestNum = '10001' AND Interpretation LIKE 'Finding %'").rows)
        count(row[0].toString().toLatin1(), stored);
    const QString dated = path("moved/") + QDate::currentDate().toString("yyyy MM dd");
    for (const QString &f : filesIn(dated))
        count(readAll(dated + "/" + f), archived);
    for (const QString &f : filesIn(path("results"), "*.hl7"))
        count(readAll(path("results/") + f), waiting);
    for (const QString &f : filesIn(path("results/failed")))
        count(readAll(path("results/failed/") + f), failed);
    int lost = 0, twice = 0, setAside = 0;
    for (int n = 0; n < results; ++n) {
        if (archived[n] + waiting[n] + failed[n] == 0)
            ++lost;
        if (stored[n] > 1 || archived[n] > 1 || archived[n] + waiting[n] + failed[n] > 1)
            ++twice;
        if (stored[n] != archived[n])
            QFAIL(qPrintable(QStringLiteral("result %1 stored %2 times, archived %3 times").arg(n).arg(stored[n]).arg(archived[n])));
        setAside += failed[n];
    }
    // Completions: each applied and archived, or waiting; none lost.
    int completionsArchived = 0;
    for (const QString &f : filesIn(path("moved")))
        completionsArchived += f.endsWith("hl7") && readAll(path("moved/") + f).contains("|ORM^O01|C");
    const int completionsLeft = int(filesIn(path("completed"), "*.hl7").size() + filesIn(path("completed/failed")).size());

    // Orders: every request marked as sent has one order file, no request has two.
    QHash<QString, int> files; // by the name without its SWFin letter and ".hl7"
    for (const QString &f : filesIn(path("taken")))
        ++files[f.left(f.indexOf(QLatin1String(".hl7"))).chopped(1)];
    int marked = 0, withoutFile = 0, twiceSent = 0;
    for (const Request &r : std::as_const(pending)) {
        const bool isMarked = h.query("SELECT 1 FROM Radiology." + r.table + " WHERE RequestNum = ? AND StatusHl7 = 'X'",
                                      {r.number}).rows.size() == 1;
        marked += isMarked;
        if (isMarked && files.value(r.fileName) == 0) {
            ++withoutFile;
            qWarning("marked without a file: %s %s (%s)", qPrintable(r.table), qPrintable(r.number), qPrintable(r.fileName));
        }
        if (files.value(r.fileName) > 1)
            ++twiceSent;
    }
    qInfo("%d kills, %d units of work interrupted; results: %d dropped, %d stored and archived, %d waiting, %d set aside, %d lost, %d twice; "
          "completions: %d dropped, %d archived, %d left; orders: %d requests, %d marked, %d order files, %d marked "
          "without a file, %d sent twice",
          kills, m_interrupted, results, int(std::count(archived.begin(), archived.end(), 1)),
          int(std::count(waiting.begin(), waiting.end(), 1)), setAside, lost, twice, completions, completionsArchived,
          completionsLeft, int(pending.size()), marked, m_taken, withoutFile, twiceSent);
    // The other orders are the cancel messages of the cancelled demo requests, once each.
    QSet<QString> others;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const bool known = std::any_of(pending.cbegin(), pending.cend(), [&](const Request &r) { return r.fileName == it.key(); });
        if (!known) {
            QCOMPARE(it.value(), 1);
            others.insert(it.key());
        }
    }
    qInfo("other orders: %s", qPrintable(QStringList(others.values()).join(u' ')));
    QCOMPARE(lost, 0);
    QCOMPARE(twice, 0);
    QCOMPARE(completionsArchived + completionsLeft, completions);
    QCOMPARE(withoutFile, 0);
    QCOMPARE(twiceSent, 0);
    QCOMPARE(marked, int(pending.size()));
}

RELAYON_TEST_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
