// Orders per second through the order generator's cycle: a demo hospital whose pending
// radiology requests are copied (same patient, visit, doctor, examination and nurse log book
// entry, new request numbers) until about N requests are pending, then cycles are run until
// none is left. Once with the main window's trace off and once, on a fresh hospital, with it
// on. Order files and backups go to temporary directories.
//
//   build/bin/bench_orders [requests]     (default 10000)
//   BENCH_SOAK=1 build/bin/bench_orders 250000
//     a soak: trace off only, resident memory after the first 10,000 orders, every 50,000,
//     and at the end.
//   BENCH_PATH=service build/bin/bench_orders [requests]
//     the real service instead: relayon --service in file mode on a demo hospital with about
//     that many pending requests; its first order cycle (ten seconds after the start) writes
//     an order file for each and marks it, while the demo RIS beside it takes the order files
//     and answers with completions and results, which relayon takes in. The time from the
//     first order file to the last, as the kernel tells them, and the requests left pending
//     once relayon has stopped.

#include "BenchSupport.h"
#include "RealRelayon.h"
#include "CommLog.h"
#include "Database.h"
#include "DemoRequests.h"
#include "Globals.h"
#include "Hospital.h"
#include "OrderGenerator.h"
#include "RevenueTable.h"
#include "Settings.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

QTextStream out(stdout);

// The requests still pending, counted by the database (not listed: a listing of 250,000 rows
// would weigh on the memory the soak measures).
int pendingCount(Connection *db)
{
    int pending = 0;
    for (const RevenueInfo &rev : std::as_const(gblRevenues))
        if (!rev.RequestTableName.isEmpty() && !rev.IncludeRevenue.trimmed().isEmpty())
            pending += db->open(QStringLiteral("SELECT COUNT(*) FROM RADIOLOGY..") + rev.RequestTableName
                                + QStringLiteral(" WHERE [RequestNum] <> '' AND ([StatusHl7]='' or StatusHl7 is null)"
                                                 " AND RevenueID IN (") + rev.IncludeRevenue + u')')
                           .text(0, 0).toInt();
    return pending;
}

struct Run {
    int pendingBefore = 0;
    int pendingAfter = 0;
    int cycles = 0;
    int passes = 0;
    int files = 0;
    double seconds = 0;
};

Run runOnFreshHospital(int target, bool trace, bool soak = false)
{
    QTemporaryDir tmp;
    const QString hospital = QDir(tmp.path()).filePath(QStringLiteral("hospital"));
    QDir().mkpath(hospital);
    hospitaldb::Hospital::create(hospital, true);
    {
        hospitaldb::Hospital h(hospital);
        if (hospitaldb::addDemoRequests(h, target) == 0)
            qFatal("the demo hospital has no pending request");
    }

    WriteSetting(kAppCurrentUser, QStringLiteral("Connection"), QStringLiteral("Server"), hospital);
    gblUser = std::make_unique<UserSession>();
    gblUser->LoginUser(QStringLiteral("operator"), QStringLiteral("relayon"));
    if (!gblUser->Connected())
        qFatal("demo sign-in failed: %s", qPrintable(gblUser->lastError()));
    loadRevenueTable(gblUser->SQLConnection(), false);
    gblRequestDir = QDir(tmp.path()).filePath(QStringLiteral("requests"));
    gblMoveFileDir = QDir(tmp.path()).filePath(QStringLiteral("move"));
    QDir().mkpath(gblRequestDir);
    QDir().mkpath(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")));
    gblStopProcessing = false;
    TraceModel::log().clear();
    SetTraceEnabled(trace);

    Run r;
    r.pendingBefore = pendingCount(gblUser->SQLConnection());
    {
        OrderGenerator gen;
        QElapsedTimer t;
        t.start();
        // A soak's samples: the orders done, counted by the marks, every two seconds between two
        // turns of the cycle, and the memory at the end of the cycle.
        MemorySoak memory;
        int lastReport = 0;
        QTimer sampler;
        sampler.setInterval(2000);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const int done = r.pendingBefore - pendingCount(gblUser->SQLConnection());
            if (!memory.warmed() && done >= 10000) {
                memory.sample(true);
                out << "  after " << done << " orders: " << memorySample() << Qt::endl;
            } else if (memory.warmed() && done / 50000 > lastReport) {
                lastReport = done / 50000;
                out << "  after " << done << " orders: " << memorySample() << ", "
                    << QString::number(done / (t.nsecsElapsed() / 1e9), 'f', 1) << " orders/s" << Qt::endl;
            }
        });
        QObject::connect(&gen, &OrderGenerator::cycleFinished, [&] { memory.sample(); });
        if (soak)
            sampler.start();
        // A cycle repeats its passes while they make progress; a further cycle only when one
        // ended with requests left (it should not).
        do {
            // The cycle runs one unit per turn of the event loop: run the loop until it ends.
            QEventLoop loop;
            QObject::connect(&gen, &OrderGenerator::cycleFinished, &loop, &QEventLoop::quit);
            gen.runCycle();
            if (gen.busy())
                loop.exec();
            ++r.cycles;
            r.passes += gen.lastCyclePasses();
            r.pendingAfter = pendingCount(gblUser->SQLConnection());
        } while (r.pendingAfter > 0 && r.cycles < 5);
        r.seconds = t.nsecsElapsed() / 1e9;
        if (soak)
            out << "  soak over " << r.pendingBefore - r.pendingAfter << " orders: " << memory.verdict()
                << Qt::endl;
    }
    r.files = int(QDir(gblRequestDir).entryList({QStringLiteral("*.hl7")}, QDir::Files).size());
    SetTraceEnabled(false);
    gblUser.reset();
    return r;
}

void print(const char *label, const Run &r)
{
    const int orders = r.pendingBefore - r.pendingAfter;
    out << label << ": " << orders << " orders (" << r.files << " order files) in "
        << QString::number(r.seconds, 'f', 2) << " s over " << r.cycles << " cycle(s)";
    if (r.passes)
        out << ", " << r.passes << " passes";
    out << ": " << QString::number(orders / r.seconds, 'f', 1) << " orders/s";
    if (r.pendingAfter)
        out << "  [" << r.pendingAfter << " LEFT PENDING]";
    out << Qt::endl;
}

Run serviceCycle(int target)
{
    RealRelayon relayon;
    Run r;
    relayon.launch(true, [&](hospitaldb::Hospital &h) { r.pendingBefore = hospitaldb::addDemoRequests(h, target); });
    if (r.pendingBefore == 0)
        qFatal("the demo hospital has no pending request");
    QElapsedTimer t;
    t.start();
    NameWatch orders(relayon.requests(), IN_MOVED_TO | IN_CLOSE_WRITE, t);
    // The demo RIS beside it, as at the hospital: it takes each order file and answers with a
    // completion, and a result five seconds later, which relayon takes in while it orders.
    QProcess ris;
    ris.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ris.setStandardOutputFile(QProcess::nullDevice());
    ris.start(QCoreApplication::applicationDirPath() + QStringLiteral("/relayon-hospital"),
              {QStringLiteral("demo-ris"), relayon.requests(), relayon.at("completed"), relayon.results()});
    if (!ris.waitForStarted())
        qFatal("the demo RIS did not start");
    // The cycle has ended when no order file has come for five seconds after the first.
    while (t.elapsed() < 900000 && (orders.seen.isEmpty() || t.nsecsElapsed() - orders.last() < qint64(5e9)))
        orders.wait(50);
    ris.terminate();
    ris.waitForFinished(10000);
    relayon.stop();
    hospitaldb::Hospital h(relayon.at("hospital"));
    r.pendingAfter = hospitaldb::pendingDemoRequests(h);
    r.cycles = 1;
    r.files = int(orders.seen.size());
    r.seconds = (orders.last() - orders.first()) / 1e9;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings, logs and data of this run stay in a temporary home.
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const int target = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;

    out << "order generator cycle, about " << target << " pending requests" << Qt::endl;
    if (qEnvironmentVariable("BENCH_PATH") == u"service") {
        print("relayon --service beside the demo RIS, first to last order file", serviceCycle(target));
        return 0;
    }
    if (!qEnvironmentVariableIsEmpty("BENCH_SOAK")) {
        print("trace off", runOnFreshHospital(target, false, true));
        return 0;
    }
    print("trace off", runOnFreshHospital(target, false));
    print("trace on ", runOnFreshHospital(target, true));
    return 0;
}
