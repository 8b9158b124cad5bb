// Result intake through the message window's polls, on a demo hospital.
//
// (a) Throughput: result files per second through MessagePolls::ReadHL7File, once with the
//     stored procedure ("w/o SP" unchecked) and once with direct storage ("w/o SP" checked),
//     each on a fresh hospital. The files are the demo RIS's replies to the order messages of
//     the hospital's requests of every revenue, several per request (a later result updates the
//     earlier one), all in the result directory before the pass, taken at the first look
//     (settle 0). The outcomes are reported per revenue.
// (b) Latency on the real relayon (file mode, offscreen as the service runs it): one result
//     file every 50 ms, renamed into the result directory, then written in place; for each,
//     the time from its rename or close until relayon took it out of the result directory
//     (stored and archived). Median, 99th percentile and maximum.
//
//   build/bin/bench_results [files per storage path] [renamed files] [files written in place]
//                                                                    (default 5000 1000 200)
// (c) Throughput on the real service: relayon --service in file mode, count files renamed into
//     its result directory at once; the time until the last has left it (stored and archived).
//
//   BENCH_PATH=sp, direct, latency or service runs that part alone.
//   BENCH_SOAK=1000000 build/bin/bench_results   a soak of that many files instead (memory).

#include "BenchSupport.h"
#include "RealRelayon.h"
#include "CommLog.h"
#include "Database.h"
#include "DemoRis.h"
#include "Globals.h"
#include "Hospital.h"
#include "MessagePolls.h"
#include "OrderGenerator.h"
#include "OrderMessage.h"
#include "ResultIntake.h"
#include "RevenueTable.h"
#include "Settings.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

struct ResultFile {
    QString name;
    QByteArray bytes;
    QString revenue; // of the request the result answers
};

struct Order {
    QString revenue;
    QByteArray bytes;
};

// A demo hospital signed in as the demo operator, with the result, request, completed and
// filing directories in the same temporary directory.
struct Site {
    QTemporaryDir tmp;
    QString results, requests, completed, moved;

    Site()
    {
        tmp.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
        const QString hospital = QDir(tmp.path()).filePath(QStringLiteral("hospital"));
        QDir().mkpath(hospital);
        hospitaldb::Hospital::create(hospital, true);
        WriteSetting(kAppCurrentUser, QStringLiteral("Connection"), QStringLiteral("Server"), hospital);
        gblUser = std::make_unique<UserSession>();
        gblUser->LoginUser(QStringLiteral("operator"), QStringLiteral("relayon"));
        if (!gblUser->Connected())
            qFatal("demo sign-in failed: %s", qPrintable(gblUser->lastError()));
        loadRevenueTable(gblUser->SQLConnection(), false);
        results = QDir(tmp.path()).filePath(QStringLiteral("results"));
        requests = QDir(tmp.path()).filePath(QStringLiteral("requests"));
        completed = QDir(tmp.path()).filePath(QStringLiteral("completed"));
        moved = QDir(tmp.path()).filePath(QStringLiteral("moved"));
        for (const QString &d : {results, requests, completed, moved})
            QDir().mkpath(d);
        gblResultDir = results;
        gblRequestDir = requests;
        gblCompletedDir = completed;
        gblMoveFileDir = moved;
        gblMoveFile = true;
        gblStopProcessing = false;
        SetTraceEnabled(false);
    }
    ~Site() { gblUser.reset(); }

    Connection *db() const { return gblUser->SQLConnection(); }

    // The order messages of every request that is not cancelled, as the order generator
    // builds them.
    QList<Order> orders() const
    {
        RequestSearch s;
        s.status = RequestSearch::All;
        s.past24Hrs = false;
        s.top10 = false;
        const Recordset rs = db()->open(searchRequestsStatement(gblRevenues, s));
        QList<Order> orders;
        for (int r = 0; r < rs.recordCount(); ++r) {
            const OrderRequestRow row{rs.text(r, OrderGenerator::ColRevenueID), rs.text(r, OrderGenerator::ColHospNum),
                                      rs.text(r, OrderGenerator::ColIDNum), rs.text(r, OrderGenerator::ColRefNum),
                                      rs.text(r, OrderGenerator::ColRequestNum), rs.text(r, OrderGenerator::ColSWFin),
                                      rs.text(r, OrderGenerator::ColTable)};
            if (row.RequestNum.isEmpty() || row.SWFin == u"C")
                continue;
            OrderResults results;
            gblSkipHL7 = false;
            GetHL7(db(), row, {}, results);
            if (!gblSkipHL7 && !results.HL7.isEmpty())
                orders << Order{row.RevenueID, results.HL7.toLatin1()};
        }
        if (orders.isEmpty())
            qFatal("no order message could be built");
        return orders;
    }

    // count result files, round robin over the requests, each with its own time (a later
    // result of a request carries a later time).
    QList<ResultFile> resultFiles(int count) const
    {
        const QList<Order> order = orders();
        const QDateTime base = QDateTime::currentDateTime().addSecs(-count - 3600);
        QList<ResultFile> files;
        for (int i = 0; i < count; ++i) {
            const Order &o = order.at(i % order.size());
            const hospitaldb::DemoRisReply r = hospitaldb::demoRisReplies(o.bytes, base.addSecs(i), i);
            if (r.cancelled || r.result.isEmpty())
                qFatal("the demo RIS gave no result");
            // Several results for one request: the sequence keeps the names apart and in order.
            files << ResultFile{QStringLiteral("%1-%2").arg(i, 6, 10, QLatin1Char('0')).arg(r.name), r.result, o.revenue};
        }
        return files;
    }

    // Result rows, and those holding the demo RIS's report.
    QPair<int, int> resultRows() const
    {
        int rows = 0, reports = 0;
        QSet<QString> seen; // a table shared by several revenues counts once
        for (const RevenueInfo &rev : std::as_const(gblRevenues)) {
            if (rev.ResultTableName.isEmpty() || seen.contains(rev.ResultTableName.toUpper()))
                continue;
            seen.insert(rev.ResultTableName.toUpper());
            const QString sql = QStringLiteral("SELECT RequestNum FROM Radiology..") + rev.ResultTableName;
            rows += db()->open(sql).recordCount();
            reports += db()->open(sql + QStringLiteral(" WHERE Interpretation LIKE '%No acute abnormality%'")).recordCount();
        }
        return {rows, reports};
    }
};

// The processor time of this process so far (user and system), in seconds: on a shared machine
// it says more than the wall clock.
double cpuSeconds()
{
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The polls as the application has them; done sees each HandleInput's outcome.
void wire(MessagePolls &polls, const std::function<void(const QString &, bool)> &done = {})
{
    polls.handleInput = [done](const QString &text, bool uncertain) {
        qint16 mode = 0; // HandleInput takes the state of "w/o SP"
        const Intake outcome = HandleInputResult(text, mode, uncertain);
        if (done)
            done(text, outcome == Intake::Done);
        return outcome;
    };
}

void throughput(const char *label, qint16 withoutSP, int count)
{
    Site site;
    SetWithoutSPState(withoutSP);
    const QList<ResultFile> files = site.resultFiles(count);
    const QDateTime old = QDateTime::currentDateTime().addSecs(-5);
    for (const ResultFile &f : files) {
        QFile file(QDir(site.results).filePath(f.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(f.bytes) != f.bytes.size() || !file.flush()
            || !file.setFileTime(old, QFileDevice::FileModificationTime))
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    const QPair<int, int> before = site.resultRows();
    QHash<QString, QString> revenueOf; // the text HandleInput receives -> its request's revenue
    QMap<QString, QPair<int, int>> byRevenue; // stored, not stored
    for (const ResultFile &f : files) {
        revenueOf.insert(CleanMessageText(f.bytes), f.revenue);
        byRevenue.insert(f.revenue, {0, 0});
    }
    int handled = 0, failed = 0;
    MessagePolls polls;
    polls.tmrStart.stop();
    polls.settleMs = 0; // written before the pass and still since: whole at the first look
    wire(polls, [&](const QString &text, bool ok) {
        ok ? ++handled : ++failed;
        QPair<int, int> &counts = byRevenue[revenueOf.value(text, QStringLiteral("?"))];
        ok ? ++counts.first : ++counts.second;
    });

    QEventLoop pass;
    QObject::connect(&polls, &MessagePolls::passFinished, &pass, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuSeconds();
    polls.ReadHL7File();
    if (polls.busy())
        pass.exec();
    const double s = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    const QPair<int, int> after = site.resultRows();
    const int left = int(QDir(site.results).entryList({QStringLiteral("*.hl7")}, QDir::Files).size());
    const int failedDir = int(QDir(QDir(site.results).filePath(QStringLiteral("failed"))).entryList(QDir::Files).size());
    // Filed under "hospital number, patient name, request number" only when a result was stored.
    int byPatient = 0, byOwnName = 0;
    for (const QString &day : QDir(site.moved).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &name : QDir(QDir(site.moved).filePath(day)).entryList(QDir::Files))
            name.endsWith(QStringLiteral(".HL7"), Qt::CaseSensitive) ? ++byPatient : ++byOwnName;
    out << label << ": " << QString::number((handled + failed) / s, 'f', 1) << " files/s (" << handled + failed
        << " files in " << QString::number(s, 'f', 2) << " s; " << QString::number(cpu * 1e6 / std::max(1, handled + failed), 'f', 0)
        << " us of processor time per file)" << Qt::endl
        << "    HandleInput true " << handled << ", false " << failed << "; " << failedDir << " in failed/, " << left
        << " left; result rows " << before.first << " -> " << after.first << ", with the RIS report " << before.second
        << " -> " << after.second << "; filed as patient " << byPatient << ", under own name " << byOwnName
        << Qt::endl;
    out << "    per revenue (stored/not stored):";
    for (auto it = byRevenue.cbegin(); it != byRevenue.cend(); ++it)
        out << ' ' << it.key() << ' ' << it.value().first << '/' << it.value().second;
    out << Qt::endl;
}

// A soak: count files through the polls with direct storage, 10,000 at a time (the corpus
// written again under new names for each stretch), archived as usual. Resident memory is
// sampled inside the passes, every 5,000 files (the polls give the heap's free pages back at
// the end of a pass, so a sample after one would flatter it), and the verdict compares the
// sample after 40,000 files (or the last) with the one after 10,000, when the program is warm.
void soak(int count)
{
    Site site;
    SetWithoutSPState(1);
    const QList<ResultFile> files = site.resultFiles(10000);
    const QDateTime old = QDateTime::currentDateTime().addSecs(-5);
    MessagePolls polls;
    polls.tmrStart.stop();
    polls.settleMs = 0; // written before the pass and still since: whole at the first look
    int handled = 0, failed = 0;
    MemorySoak memory;
    QElapsedTimer t;
    t.start();
    wire(polls, [&](const QString &, bool ok) {
        ok ? ++handled : ++failed;
        const int done = handled + failed;
        if (done % 5000 != 0)
            return;
        if (done <= 40000)
            memory.sample(done == 10000);
        if (done <= 100000 || done % 100000 == 0)
            out << "  in a pass, " << done << " files: " << memorySample() << ", "
                << QString::number(done / (t.nsecsElapsed() / 1e9), 'f', 1) << " files/s with their writing"
                << Qt::endl;
    });
    for (int stretch = 0; handled + failed < count; ++stretch) {
        for (const ResultFile &f : files) {
            QFile file(QDir(site.results).filePath(QStringLiteral("%1-").arg(stretch, 4, 10, QLatin1Char('0')) + f.name));
            if (!file.open(QIODevice::WriteOnly) || file.write(f.bytes) != f.bytes.size() || !file.flush()
                || !file.setFileTime(old, QFileDevice::FileModificationTime))
                qFatal("cannot write %s", qPrintable(file.fileName()));
        }
        QEventLoop pass;
        QObject::connect(&polls, &MessagePolls::passFinished, &pass, &QEventLoop::quit);
        polls.ReadHL7File();
        if (polls.busy())
            pass.exec();
    }
    out << "soak over " << handled + failed << " files (" << failed << " failed), sampled inside the passes; ";
    if (memory.warmRss > 0)
        out << "after " << std::min(handled + failed, 40000) / 5000 * 5000 << " files against after 10,000: "
            << memory.verdict(5.0);
    out << "; peak " << hwmKiB() << " KiB" << Qt::endl;
}

// The latency of the real program: relayon in file mode as an operator runs it (offscreen, as
// the service does) on a demo hospital of its own, its settle time the default. Result files
// come one every 50 ms, first renamed into the result directory as a RIS that writes aside
// does, then written in place (created, written, closed); for each, the time from its rename
// (or its close) until relayon has taken it out of the result directory, stored and archived,
// as inotify tells. The first order cycle (ten seconds after the start) is let pass first.
void latency(int renamedCount, int inPlaceCount)
{
    Site corpus; // builds the results; relayon stores them in a hospital of its own
    const QList<ResultFile> files = corpus.resultFiles(renamedCount + inPlaceCount);
    RealRelayon relayon;
    relayon.start(false);
    const QString results = relayon.results();

    // The names leaving the result directory, as the kernel tells them.
    QElapsedTimer clock;
    clock.start();
    NameWatch gone(results, IN_MOVED_FROM | IN_DELETE, clock);
    QSocketNotifier notifier(gone.fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { gone.read(); });

    QHash<QString, qint64> dropped;
    const auto run = [&](int first, int count, bool inPlace) {
        for (int i = first; i < first + count; ++i) {
            const ResultFile &f = files.at(i);
            const QString path = QDir(results).filePath(f.name);
            QFile out(inPlace ? path : path + QStringLiteral(".part"));
            if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size())
                qFatal("cannot write %s", qPrintable(out.fileName()));
            out.close();
            if (!inPlace && !QFile::rename(out.fileName(), path))
                qFatal("cannot rename %s", qPrintable(out.fileName()));
            dropped.insert(f.name, clock.nsecsElapsed());
            waitFor([] { return false; }, 50);
        }
        waitFor([&] { return gone.seen.size() >= first + count; }, 60000);
    };
    run(0, renamedCount, false);
    run(renamedCount, inPlaceCount, true);
    relayon.stop();

    const auto report = [&](const char *label, int first, int count) {
        QList<double> ms;
        for (int i = first; i < first + count; ++i) {
            const QString name = files.at(i).name;
            if (gone.seen.contains(name))
                ms << (gone.seen.value(name) - dropped.value(name)) / 1e6;
        }
        std::sort(ms.begin(), ms.end());
        const auto q = [&](double p) { return ms.isEmpty() ? 0.0 : ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(p * ms.size()))); };
        out << "  " << label << ": " << ms.size() << " of " << count << " taken; median " << QString::number(q(0.5), 'f', 1)
            << " ms, 99th percentile " << QString::number(q(0.99), 'f', 1) << " ms, max "
            << QString::number(ms.isEmpty() ? 0 : ms.last(), 'f', 1) << " ms" << Qt::endl;
    };
    const int stored = int(QDir(relayon.at("moved")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    out << "latency of relayon (file mode, settle time " << MessagePolls::kDefaultSettleMs
        << " ms, one file every 50 ms), from the rename or the close until the file left the result directory:"
        << Qt::endl;
    report("renamed into the directory", 0, renamedCount);
    report("written in place", renamedCount, inPlaceCount);
    out << "  " << relayon.inFailed() << " in failed/, archive directories " << stored << Qt::endl;
}

// The throughput of the real service: relayon --service in file mode (its result poll stores
// with "w/o SP" checked, the direct path), the first order cycle let pass; then count result
// files, written aside on the same file system, are renamed into the result directory at once,
// and the time is taken from the first rename until the last file has left the directory,
// stored and archived. The default settle time is part of it, once.
void serviceBurst(int count)
{
    Site corpus;
    const QList<ResultFile> files = corpus.resultFiles(count);
    RealRelayon relayon;
    relayon.start(true);
    const QString aside = relayon.at("aside");
    QDir().mkpath(aside);
    for (const ResultFile &f : files) {
        QFile file(QDir(aside).filePath(f.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(f.bytes) != f.bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    const QDir results(relayon.results());
    // The files leaving the result directory, counted as the kernel tells them (a listing of
    // thousands of names, taken again and again, would take the processor from relayon).
    QElapsedTimer t;
    NameWatch gone(results.path(), IN_MOVED_FROM | IN_DELETE, t);
    t.start();
    for (const ResultFile &f : files)
        if (!QFile::rename(QDir(aside).filePath(f.name), results.filePath(f.name)))
            qFatal("cannot rename %s", qPrintable(f.name));
    const double placed = t.nsecsElapsed() / 1e9;
    while (gone.seen.size() < count && t.elapsed() < 600000)
        gone.wait(20);
    const double s = t.nsecsElapsed() / 1e9;
    const qsizetype left = count - gone.seen.size();
    relayon.stop();
    out << "relayon --service (file mode, w/o SP, settle time " << MessagePolls::kDefaultSettleMs << " ms): "
        << count - left << " of " << count << " files taken in " << QString::number(s, 'f', 2) << " s = "
        << QString::number((count - left) / s, 'f', 0) << " files/s (renamed in within " << QString::number(placed, 'f', 2)
        << " s; the first left after " << QString::number(gone.first() / 1e9, 'f', 2) << " s, so "
        << QString::number(gone.seen.size() / std::max(1e-9, (gone.last() - gone.first()) / 1e9), 'f', 0)
        << " files/s from the first to the last); " << relayon.inFailed() << " in failed/" << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings, logs and data of this run stay in a temporary home.
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const int perPath = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int latencyFiles = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 1000;
    const int inPlaceFiles = argc > 3 ? std::max(0, QString::fromLocal8Bit(argv[3]).toInt()) : 200;

    out << "result intake, " << perPath << " files per storage path" << Qt::endl;
    if (const int soakFiles = qEnvironmentVariableIntValue("BENCH_SOAK"); soakFiles > 0) {
        soak(soakFiles);
        return 0;
    }
    const QString only = qEnvironmentVariable("BENCH_PATH"); // "sp", "direct", "latency" or "service": that part alone
    if (only.isEmpty() || only == u"sp")
        throughput("stored procedure (w/o SP unchecked)", 0, perPath);
    if (only.isEmpty() || only == u"direct")
        throughput("direct storage   (w/o SP checked)  ", 1, perPath);
    if (latencyFiles && (only.isEmpty() || only == u"latency"))
        latency(latencyFiles, inPlaceFiles);
    if (only.isEmpty() || only == u"service")
        serviceBurst(perPath);
    return 0;
}
