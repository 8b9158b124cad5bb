// Result intake through the message window's polls, on a demo hospital.
//
// (a) Throughput: result files per second through MessagePolls::ReadHL7File, once with the
//     stored procedure ("w/o SP" unchecked) and once with direct storage ("w/o SP" checked),
//     each on a fresh hospital. The files are the demo RIS's replies to the order messages of
//     the hospital's requests, several per request (a later result updates the earlier one),
//     all in the result directory with a modification time 5 s old, so they are stable.
// (b) Latency: file mode polls running (StartTimers: timers and the directory watch), one file
//     renamed into the result directory every 50 ms; for each, the time from its rename until
//     HandleInput has stored (committed) its result. Median and 99th percentile.
//
//   build/bin/bench_results [files per storage path] [latency files]   (default 5000 1000)
//   BENCH_PATH=sp, direct or latency runs that part alone.
//   BENCH_SOAK=1000000 build/bin/bench_results   a soak of that many files instead (memory).

#include "BenchSupport.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QTextStream out(stdout);

struct ResultFile {
    QString name;
    QByteArray bytes;
};

// Whether the result of a request of this revenue comes back to it: the intake finds a
// revenue by the result's modality, and some revenues share theirs with another (the CT
// annex files under CT) or have none the intake maps (the catheterization lab, radiation
// oncology). Their results are not a case of this benchmark.
bool roundTrips(const QString &revenueId)
{
    const RevenueInfo *revenue = FindRevenue(revenueId.toUpper());
    if (!revenue || revenue->DICOMModality.isEmpty())
        return false;
    const QString modality = revenue->DICOMModality.toUpper();
    return modality == u"US" || DepartmentCode(modality, QString(), QString(), QString()) == revenue->RevenueID.toUpper();
}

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
    QList<QByteArray> orders() const
    {
        RequestSearch s;
        s.status = RequestSearch::All;
        s.past24Hrs = false;
        s.top10 = false;
        const Recordset rs = db()->open(searchRequestsStatement(gblRevenues, s));
        QList<QByteArray> orders;
        for (int r = 0; r < rs.recordCount(); ++r) {
            const OrderRequestRow row{rs.text(r, OrderGenerator::ColRevenueID), rs.text(r, OrderGenerator::ColHospNum),
                                      rs.text(r, OrderGenerator::ColIDNum), rs.text(r, OrderGenerator::ColRefNum),
                                      rs.text(r, OrderGenerator::ColRequestNum), rs.text(r, OrderGenerator::ColSWFin),
                                      rs.text(r, OrderGenerator::ColTable)};
            if (row.RequestNum.isEmpty() || row.SWFin == u"C" || !roundTrips(row.RevenueID))
                continue;
            OrderResults results;
            gblSkipHL7 = false;
            GetHL7(db(), row, {}, results);
            if (!gblSkipHL7 && !results.HL7.isEmpty())
                orders << results.HL7.toLatin1();
        }
        if (orders.isEmpty())
            qFatal("no order message could be built");
        return orders;
    }

    // count result files, round robin over the requests, each with its own time (a later
    // result of a request carries a later time).
    QList<ResultFile> resultFiles(int count) const
    {
        const QList<QByteArray> order = orders();
        const QDateTime base = QDateTime::currentDateTime().addSecs(-count - 3600);
        QList<ResultFile> files;
        for (int i = 0; i < count; ++i) {
            const hospitaldb::DemoRisReply r =
                hospitaldb::demoRisReplies(order.at(i % order.size()), base.addSecs(i), i);
            if (r.cancelled || r.result.isEmpty())
                qFatal("the demo RIS gave no result");
            // Several results for one request: the sequence keeps the names apart and in order.
            files << ResultFile{QStringLiteral("%1-%2").arg(i, 6, 10, QLatin1Char('0')).arg(r.name), r.result};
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
    int handled = 0, failed = 0;
    MessagePolls polls;
    polls.tmrStart.stop();
    polls.settleMs = 0; // written before the pass and still since: whole at the first look
    wire(polls, [&](const QString &, bool ok) { ok ? ++handled : ++failed; });

    QEventLoop pass;
    QObject::connect(&polls, &MessagePolls::passFinished, &pass, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    polls.ReadHL7File();
    if (polls.busy())
        pass.exec();
    const double s = t.nsecsElapsed() / 1e9;

    const QPair<int, int> after = site.resultRows();
    const int left = int(QDir(site.results).entryList({QStringLiteral("*.hl7")}, QDir::Files).size());
    const int failedDir = int(QDir(QDir(site.results).filePath(QStringLiteral("failed"))).entryList(QDir::Files).size());
    // Filed under "hospital number, patient name, request number" only when a result was stored.
    int byPatient = 0, byOwnName = 0;
    for (const QString &day : QDir(site.moved).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &name : QDir(QDir(site.moved).filePath(day)).entryList(QDir::Files))
            name.endsWith(QStringLiteral(".HL7"), Qt::CaseSensitive) ? ++byPatient : ++byOwnName;
    out << label << ": " << QString::number((handled + failed) / s, 'f', 1) << " files/s (" << handled + failed
        << " files in " << QString::number(s, 'f', 2) << " s)" << Qt::endl
        << "    HandleInput true " << handled << ", false " << failed << "; " << failedDir << " in failed/, " << left
        << " left; result rows " << before.first << " -> " << after.first << ", with the RIS report " << before.second
        << " -> " << after.second << "; filed as patient " << byPatient << ", under own name " << byOwnName
        << Qt::endl;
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
    long warm = -1, warmSqlite = -1, last = -1, lastSqlite = -1;
    QElapsedTimer t;
    t.start();
    wire(polls, [&](const QString &, bool ok) {
        ok ? ++handled : ++failed;
        const int done = handled + failed;
        if (done % 5000 != 0)
            return;
        const bool verdict = done <= 40000;
        if (verdict) {
            last = rssKiB();
            lastSqlite = sqliteKiB();
        }
        if (done == 10000) {
            warm = last;
            warmSqlite = lastSqlite;
        }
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
    if (warm > 0)
        out << "after " << std::min(handled + failed, 40000) / 5000 * 5000 << " files against after 10,000: "
            << memoryVerdict(warm, warmSqlite, last, lastSqlite, 5.0);
    out << "; peak " << hwmKiB() << " KiB" << Qt::endl;
}

void latency(int count)
{
    Site site;
    SetWithoutSPState(1);
    gblConnectionMode = true;
    const QList<ResultFile> files = site.resultFiles(count);
    // The text HandleInput receives, to tell which file it was given.
    QHash<QString, int> byText;
    for (int i = 0; i < files.size(); ++i)
        byText.insert(CleanMessageText(files[i].bytes), i);
    if (byText.size() != files.size())
        qFatal("result texts are not unique");

    QElapsedTimer clock;
    clock.start();
    QList<qint64> renamed(count, -1), stored(count, -1);
    int done = 0, failed = 0;
    QEventLoop loop;
    MessagePolls polls;
    wire(polls, [&](const QString &text, bool ok) {
        const int i = byText.value(text, -1);
        if (i < 0 || !ok) {
            ++failed;
        } else if (stored[i] < 0) {
            stored[i] = clock.nsecsElapsed();
            ++done;
        }
        if (done + failed >= count)
            loop.quit();
    });
    if (!polls.StartTimers())
        qFatal("the polls did not start");

    int next = 0;
    QTimer dropper;
    dropper.setInterval(50);
    QObject::connect(&dropper, &QTimer::timeout, [&] {
        if (next >= count) {
            dropper.stop();
            return;
        }
        const ResultFile &f = files.at(next);
        const QString path = QDir(site.results).filePath(f.name);
        QFile part(path + QStringLiteral(".part"));
        if (!part.open(QIODevice::WriteOnly) || part.write(f.bytes) != f.bytes.size())
            qFatal("cannot write %s", qPrintable(part.fileName()));
        part.close();
        renamed[next] = clock.nsecsElapsed();
        if (!QFile::rename(part.fileName(), path))
            qFatal("cannot rename %s", qPrintable(part.fileName()));
        ++next;
    });
    dropper.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(count * 50 + 60000);
    loop.exec();
    polls.stop();

    QList<double> ms;
    for (int i = 0; i < count; ++i)
        if (renamed[i] >= 0 && stored[i] >= 0)
            ms << (stored[i] - renamed[i]) / 1e6;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms.isEmpty() ? 0.0 : ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(q * ms.size()))); };
    out << "latency (direct storage, one file every 50 ms): " << ms.size() << " of " << count << " stored, " << failed
        << " failed; rename to stored: median " << QString::number(at(0.5), 'f', 1) << " ms, 99th percentile "
        << QString::number(at(0.99), 'f', 1) << " ms, min " << QString::number(ms.value(0), 'f', 1) << " ms, max "
        << QString::number(ms.isEmpty() ? 0 : ms.last(), 'f', 1) << " ms" << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings, logs and data of this run stay in a temporary home.
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const int perPath = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int latencyFiles = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 1000;

    out << "result intake, " << perPath << " files per storage path" << Qt::endl;
    if (const int soakFiles = qEnvironmentVariableIntValue("BENCH_SOAK"); soakFiles > 0) {
        soak(soakFiles);
        return 0;
    }
    const QString only = qEnvironmentVariable("BENCH_PATH"); // "sp", "direct" or "latency": that part alone
    if (only.isEmpty() || only == u"sp")
        throughput("stored procedure (w/o SP unchecked)", 0, perPath);
    if (only.isEmpty() || only == u"direct")
        throughput("direct storage   (w/o SP checked)  ", 1, perPath);
    if (latencyFiles && (only.isEmpty() || only == u"latency"))
        latency(latencyFiles);
    return 0;
}
