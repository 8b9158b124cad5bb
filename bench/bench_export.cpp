// Result export rows per second: a demo hospital whose radiology results (and their requests)
// are copied under new request numbers until about N results exist, listed by the "Export
// Results" engine over all revenues without "top 10" and without dates, then exported into
// the export file. The listing and the export are timed apart, each through the event loop
// as the window runs them.
//
//   build/bin/bench_export [results]     (default 5000)

#include "BenchSupport.h"
#include "CommLog.h"
#include "ExportResults.h"
#include "Globals.h"
#include "Hospital.h"
#include "RevenueTable.h"
#include "Settings.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <memory>

namespace {

QTextStream out(stdout);

// The result tables of the demo revenues and the request table each one's requests are in.
const QList<std::pair<const char *, const char *>> kTables = {
    {"tbXRResult", "tbXRRequest"},       {"tbULResult", "tbUlRequest"},   {"tbULWomensResultOB", "tbOBULRequest"},
    {"tbCTResult", "tbCTRequest"},       {"tbMRIResult", "tbMRIRequest"}, {"tbMammoResult", "tbMammoMaster"},
    {"tbNUCResult", "tbNUCMaster"},      {"tbResultMaster", "tbRequestMaster"}};

QStringList columnsOf(hospitaldb::Hospital &h, const QString &table, const char *key)
{
    QStringList columns;
    for (const QVariantList &row : h.query(QStringLiteral("PRAGMA Radiology.table_info(") + table + u')').rows) {
        const QString c = row.value(1).toString();
        if (c.compare(QLatin1String(key), Qt::CaseInsensitive) != 0)
            columns << c;
    }
    return columns;
}

// Copies every table's rows (those of the demo results) `copies` times with new request numbers.
void copyRows(hospitaldb::Hospital &h, const QString &table, const char *key, const QString &where, int copies)
{
    QStringList quoted, selected;
    for (const QString &c : columnsOf(h, table, key)) {
        quoted << u'[' + c + u']';
        selected << (c.compare(QLatin1String("RequestNum"), Qt::CaseInsensitive) == 0
                         ? QStringLiteral("printf('%06d', k.n) || r.RequestNum")
                         : QStringLiteral("r.[") + c + u']');
    }
    h.exec(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < ?) INSERT INTO "
                          "Radiology.")
               + table + u'(' + quoted.join(u',') + QStringLiteral(") SELECT ") + selected.join(u',')
               + QStringLiteral(" FROM k, (SELECT * FROM Radiology.") + table + where + QStringLiteral(") AS r"),
           {copies});
}

int addResults(const QString &dir, int target)
{
    hospitaldb::Hospital h(dir);
    int results = 0;
    for (const auto &[result, request] : kTables)
        results += h.query(QStringLiteral("SELECT COUNT(*) FROM Radiology.") + QLatin1String(result)).rows[0][0].toInt();
    const int copies = std::max(0, int(std::lround(double(target - results) / results)));
    h.beginTransaction();
    for (const auto &[result, request] : kTables) {
        const QString resultTable = QLatin1String(result);
        copyRows(h, QLatin1String(request), "RequestID",
                 QStringLiteral(" WHERE RequestNum IN (SELECT RequestNum FROM Radiology.") + resultTable + u')', copies);
        copyRows(h, resultTable, "ResultID", QString(), copies);
    }
    h.commit();
    return results * (copies + 1);
}

void waitFor(ExportResults &engine, void (ExportResults::*finished)())
{
    QEventLoop loop;
    QObject::connect(&engine, finished, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Settings, logs, data and the export file of this run stay in a temporary home.
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const int target = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;

    const QString hospital = QDir(home.dir.path()).filePath(QStringLiteral("hospital"));
    QDir().mkpath(hospital);
    hospitaldb::Hospital::create(hospital, true);
    const int results = addResults(hospital, target);

    WriteSetting(kAppCurrentUser, QStringLiteral("Connection"), QStringLiteral("Server"), hospital);
    gblUser = std::make_unique<UserSession>();
    gblUser->LoginUser(QStringLiteral("operator"), QStringLiteral("relayon"));
    if (!gblUser->Connected())
        qFatal("demo sign-in failed: %s", qPrintable(gblUser->lastError()));
    loadRevenueTable(gblUser->SQLConnection(), false);
    SetTraceEnabled(false);

    ExportResults engine;
    engine.openFile = [](const QString &) {};
    engine.inform = [](const QString &) {};
    engine.askContinue = [](const QString &text) {
        out << "box: " << text << Qt::endl;
        return true;
    };
    engine.filter.top10 = false;

    QElapsedTimer t;
    t.start();
    engine.Search();
    waitFor(engine, &ExportResults::searchFinished);
    const double listing = t.nsecsElapsed() / 1e9;
    const int rows = engine.listedCount();

    t.restart();
    engine.GetHL7Result();
    waitFor(engine, &ExportResults::exportFinished);
    const double exporting = t.nsecsElapsed() / 1e9;

    out << "result export, " << results << " results in the hospital" << Qt::endl;
    out << "listing: " << rows << " rows in " << QString::number(listing, 'f', 2) << " s" << Qt::endl;
    out << "export:  " << rows << " rows in " << QString::number(exporting, 'f', 2) << " s: "
        << QString::number(rows / exporting, 'f', 1) << " rows/s, file " << QFileInfo(engine.lastFile()).size()
        << " bytes" << Qt::endl;
    gblUser.reset();
    return 0;
}
