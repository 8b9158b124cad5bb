#include "DemoRequests.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace hospitaldb {

namespace {

const QStringList kRequestTables = {"tbXRRequest", "tbUlRequest", "tbOBULRequest", "tbCTRequest",
                                    "tbMRIRequest", "tbMammoMaster", "tbNUCMaster", "tbRequestMaster"};

// The rows the generator's default listing takes: a request number, no HL7 status, within
// the last 24 hours, and not cancelled (a cancelled row goes out as a cancel message).
QString pendingWhere(bool hasSWFin)
{
    return QStringLiteral(" WHERE RequestNum <> '' AND (StatusHl7 = '' OR StatusHl7 IS NULL)"
                          " AND TransDate > strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 day')")
        + (hasSWFin ? QStringLiteral(" AND IFNULL(SWFin, '') <> 'C'") : QString());
}

struct Table {
    QString name;
    QStringList columns;
    bool hasSWFin;
    int pending;
};

// The request tables with their columns (but the key) and their pending rows.
QList<Table> requestTables(Hospital &h)
{
    QList<Table> tables;
    for (const QString &name : kRequestTables) {
        Table t{name, {}, false, 0};
        for (const QVariantList &row : h.query(QStringLiteral("PRAGMA Radiology.table_info(") + name + u')').rows) {
            const QString column = row.value(1).toString();
            if (column.compare(QLatin1String("RequestID"), Qt::CaseInsensitive) == 0)
                continue; // the key numbers itself
            t.columns << column;
            t.hasSWFin = t.hasSWFin || column.compare(QLatin1String("SWFin"), Qt::CaseInsensitive) == 0;
        }
        t.pending = h.query(QStringLiteral("SELECT COUNT(*) FROM Radiology.") + name + pendingWhere(t.hasSWFin))
                        .rows.value(0).value(0).toInt();
        tables << t;
    }
    return tables;
}

int pendingOf(const QList<Table> &tables)
{
    int pending = 0;
    for (const Table &t : tables)
        pending += t.pending;
    return pending;
}

} // namespace

int pendingDemoRequests(Hospital &h)
{
    return pendingOf(requestTables(h));
}

int addDemoRequests(Hospital &h, int target)
{
    const QList<Table> tables = requestTables(h);
    const int pending = pendingOf(tables);
    if (pending == 0)
        return 0;
    const int copies = std::max(0, int(std::lround(double(target - pending) / pending)));
    if (copies == 0)
        return pending; // the numbering below makes one copy at least
    h.beginTransaction();
    for (const Table &t : std::as_const(tables)) {
        if (!t.pending)
            continue;
        QStringList quoted, selected;
        for (const QString &c : t.columns) {
            quoted << u'[' + c + u']';
            // A new number per copy: seven digits of copy number before the demo number.
            selected << (c.compare(QLatin1String("RequestNum"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("printf('%07d', 5000000 + k.n) || r.RequestNum")
                             : QStringLiteral("r.[") + c + u']');
        }
        h.exec(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < ?) "
                              "INSERT INTO Radiology.")
                   + t.name + u'(' + quoted.join(u',') + QStringLiteral(") SELECT ") + selected.join(u',')
                   + QStringLiteral(" FROM k, (SELECT * FROM Radiology.") + t.name + pendingWhere(t.hasSWFin)
                   + QStringLiteral(") AS r"),
               {copies});
    }
    h.commit();
    return pending * (copies + 1);
}


} // namespace hospitaldb
