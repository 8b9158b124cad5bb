#include "OrderGenerator.h"

#include "AppHooks.h"
#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "Settings.h"
#include "Startup.h"
#include "SessionConnection.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <optional>
#include <tuple>
#include <exception>


QString searchRequestsStatement(const QList<RevenueInfo> &revenues, const RequestSearch &s,
                                const std::function<void(const QString &)> &traceParts)
{
    // The date boxes as every operator date goes into SQL; a box that holds no date refuses
    // the whole listing.
    QString after, before;
    for (const auto &[text, caption, out] : {std::tuple{s.AfterDate, "After Date", &after},
                                             std::tuple{s.BeforeDate, "Before Date", &before}}) {
        if (text.trimmed().isEmpty())
            continue;
        const std::optional<OperatorDate> when = readOperatorDate(text);
        if (!when)
            throw DateError(operatorDateRefusal(QLatin1String(caption), text));
        *out = when->sqlText();
    }
    QString sql;
    for (const RevenueInfo &rev : revenues) {
        if (!s.RevenueID.isEmpty() && s.RevenueID != rev.RevenueID)
            continue;
        // No revenue codes: nothing of this table to list ("IN ()" would fail the whole listing).
        if (rev.IncludeRevenue.trimmed().isEmpty())
            continue;
        QString part = QStringLiteral(" SELECT ") + (s.top10 ? QStringLiteral(" TOP 10  ") : QString())
            + QStringLiteral(" ") + sqlStr(rev.RevenueID) + QStringLiteral(" AS REVENUEID,")
            + QStringLiteral(" HospNum,IDNum,RefNum,RequestNum,TransDate,StatusHl7 ") + QStringLiteral(",")
            + rev.StatusSWFinField + QStringLiteral(" as SWFin, ") + sqlStr(rev.RequestTableName)
            + QStringLiteral(" as RequestTableName ") + QStringLiteral(" FROM  RADIOLOGY..") + rev.RequestTableName
            + QStringLiteral(" WITH (NOLOCK)  ") + QStringLiteral(" WHERE 1=1 AND [RequestNum] <> '' ")
            + QStringLiteral(" AND RevenueID IN (") + rev.IncludeRevenue + QStringLiteral(")");
        if (s.past24Hrs)
            part += QStringLiteral(" AND transdate > dateadd(d,-1, getdate()) ");
        if (s.status == RequestSearch::NotDone)
            part += QStringLiteral(" AND ([StatusHl7]='' or StatusHl7 is null) ");
        else if (s.status == RequestSearch::Done)
            part += QStringLiteral(" AND [StatusHl7]='X' ");
        if (!s.HospNum.isEmpty())
            part += QStringLiteral(" AND [HospNum]=") + sqlStr(s.HospNum) + QStringLiteral(" ");
        if (!s.IDNum.isEmpty())
            part += QStringLiteral(" AND [IDNum]=") + sqlStr(s.IDNum) + QStringLiteral(" ");
        if (!s.RefNum.isEmpty())
            part += QStringLiteral(" AND [RefNum]=") + sqlStr(s.RefNum) + QStringLiteral(" ");
        if (!s.RequestNum.isEmpty())
            part += QStringLiteral(" AND [RequestNum]=") + sqlStr(s.RequestNum) + QStringLiteral(" ");
        if (!s.SWFin.isEmpty())
            part += QStringLiteral(" AND [") + rev.StatusSWFinField + QStringLiteral("]=") + sqlStr(s.SWFin)
                + QStringLiteral(" ");
        if (!after.isEmpty())
            part += QStringLiteral(" AND transdate >= ") + sqlStr(after);
        if (!before.isEmpty())
            part += QStringLiteral(" AND transdate < ") + sqlStr(before);
        sql = sql.isEmpty() ? part : sql + QStringLiteral(" UNION ALL ") + part;
        if (traceParts)
            traceParts(sql);
    }
    return sql.isEmpty() ? QString() : sql + QStringLiteral(" ORDER BY TransDate DESC ");
}

QString cancelSentStatement(const QString &requestNum, const QString &revenueId)
{
    // The log row of a message holds its placer order number.
    return QStringLiteral("Select 1 from Radiology..tbHl7Logs WITH (NOLOCK) WHERE RequestNum=")
        + sqlStr(placerOrderNumber(requestNum, revenueId)) + QStringLiteral(" AND HL7Type='CA' AND ExportDate IS NOT NULL");
}

const QStringList &OrderGenerator::headers()
{
    static const QStringList h = {"RevenueID", "HospNum", "IDNum", "RefNum", "RequestNum",
                                  "TransDate", "StatusHl7", "SWFin", "Table"};
    return h;
}

OrderGenerator::OrderGenerator(QObject *parent) : QObject(parent)
{
    connectionCheck = [] { return ConnectDB(); };
    Timer1.setInterval(60000);
    tmrAS.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &OrderGenerator::runCycle);
    connect(&tmrAS, &QTimer::timeout, this, &OrderGenerator::autostartTick);
}

OrderGenerator::~OrderGenerator() = default;

void OrderGenerator::loadItemFilters()
{
    itemFilters.include = parseItemCodes(ReadSetting(kAppProgram, QStringLiteral("Options"),
                                                     QStringLiteral("txtIncludeItemCodes")));
    itemFilters.exclude = parseItemCodes(ReadSetting(kAppProgram, QStringLiteral("Options"),
                                                     QStringLiteral("txtExcludeItemCodes")));
}

void OrderGenerator::setStatusOption(int index)
{
    m_option = index;
    search.status = index;
    emit filtersChanged();
}

void OrderGenerator::setCurrentRow(int row)
{
    m_current = row;
    emit currentRowChanged(row);
}

void OrderGenerator::clickRow(int row)
{
    const int previous = m_highlighted;
    setCurrentRow(row);
    m_highlighted = row;
    emit highlightChanged(previous, row);
}

void OrderGenerator::setGridEnabled(bool on)
{
    m_gridEnabled = on;
    emit stateChanged();
}

void OrderGenerator::showStop(bool on)
{
    m_stopVisible = on;
    emit stateChanged();
}

void OrderGenerator::emptyGrid()
{
    m_rows.clear();
    m_current = -1;
    m_highlighted = -1;
    emit gridChanged();
}

void OrderGenerator::SearchRequests()
{
    WaitPointer wait;
    emptyGrid();
    m_refused = false;
    QString sql;
    try {
        const bool trace = TraceEnabled();
        sql = searchRequestsStatement(gblRevenues, search, [&](const QString &soFar) {
            if (trace)
                TraceLog(soFar);
        });
        if (sql.isEmpty())
            return; // no revenue passes the revenue filter: an empty listing
        Connection *db = &sessionConnection();
        const Recordset rs = db->open(sql);
        QList<QStringList> rows;
        for (int r = 0; r < rs.recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c <= ColTable && c < rs.fieldCount(); ++c)
                cells << rs.text(r, c);
            while (cells.size() <= ColTable)
                cells << QString();
            rows << cells;
        }
        m_rows = rows;
        if (!m_rows.isEmpty())
            m_current = 0;
        m_dateRefusal.clear();
    } catch (const DateError &e) {
        // Told once while the same text stands in the box: a timed cycle would repeat it
        // every minute.
        m_rows.clear();
        if (e.description() != m_dateRefusal)
            DisplayAndLogError(e.description());
        m_dateRefusal = e.description();
        m_refused = true;
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("Search ") + errorDescription(e) + QStringLiteral(" ") + sql);
        m_rows.clear();
    }
    emit gridChanged();
}

OrderRequestRow OrderGenerator::rowValues(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QStringList &c = m_rows.at(row);
    // The listing hands the request table back: it goes into a statement only as the request
    // table of the row's revenue (empty otherwise, which builds and changes nothing).
    return {c.value(ColRevenueID), c.value(ColHospNum), c.value(ColIDNum), c.value(ColRefNum),
            c.value(ColRequestNum), c.value(ColSWFin), ListedRequestTable(c.value(ColRevenueID), c.value(ColTable))};
}

GenerateOutcome OrderGenerator::generateRow(int row)
{
    return generateRows({row}).value(0, GenerateOutcome::Failed);
}

QList<GenerateOutcome> OrderGenerator::generateRows(const QList<int> &rows)
{
    WaitPointer wait;
    QList<OrderRequestRow> values;
    for (int row : rows)
        values << rowValues(row);
    const QList<GenerateOutcome> outcomes = GenerateOrderFiles(sessionConnectionOrNull(), values, itemFilters, m_results);
    emit resultsChanged();
    return outcomes;
}

bool OrderGenerator::madeProgress(GenerateOutcome outcome, int row)
{
    if (outcome != GenerateOutcome::Written && outcome != GenerateOutcome::MarkedOnly)
        return false;
    const OrderRequestRow r = rowValues(row);
    const QString key = r.RequestTableName + QLatin1Char('\t') + r.RevenueID + QLatin1Char('\t') + r.RequestNum
        + QLatin1Char('\t') + r.SWFin;
    const bool again = m_handledThisPass.contains(key) || m_handledLastPass.contains(key);
    m_handledThisPass.insert(key);
    return !again;
}

// The cancellation pass lists the cancelled requests (status All, SWFin "C"); the option
// buttons stay as they are.
void OrderGenerator::beginCancellation()
{
    search.status = RequestSearch::All;
    search.SWFin = QStringLiteral("C");
    emit filtersChanged();
    SearchRequests();
    for (QStringList &cells : m_rows)
        cells << QString();
    m_cancelMode = true;
    emit stateChanged();
    emit gridChanged();
}

// One cancelled request: its cancel message goes out unless one was written before. Only a
// message that reached the request directory counts (its log row carries the export date):
// a log row of "Show HL7", or of a write that failed, does not.
bool OrderGenerator::cancelRow(int row)
{
    setCurrentRow(row);
    const OrderRequestRow r = rowValues(row);
    if (r.RequestNum.isEmpty() || r.SWFin != QLatin1String("C"))
        return false;
    const QString sql = cancelSentStatement(r.RequestNum, r.RevenueID);
    try {
        if (sessionConnection().open(sql).recordCount() == 0) {
            m_rows[row][ColRemarks] = QStringLiteral("for HL7 cancellation");
            emit gridChanged();
            return madeProgress(generateRow(row), row);
        }
        m_rows[row][ColRemarks] = QStringLiteral("already created cancel HL7 message");
        emit gridChanged();
    } catch (const std::exception &e) {
        // Unknown whether the cancel message went out: leave the row for the next pass.
        TraceLog(QStringLiteral("ProcessCancelled ") + errorDescription(e) + QStringLiteral(" ") + sql);
    }
    return false;
}

void OrderGenerator::endCancellation()
{
    m_cancelMode = false;
    search.SWFin.clear();
    emit stateChanged();
    emit filtersChanged();
}

// One turn of the cycle: the connection check and the listing, one pending request, the
// cancelled requests' listing, one cancelled request, or the end of a pass.
bool OrderGenerator::cycleStep()
{
    switch (m_phase) {
    case Phase::BeginPass: {
        if (!connectionCheck || !connectionCheck())
            return false;
        ++m_passes;
        m_handledLastPass = std::exchange(m_handledThisPass, {});
        TraceModel::log().clear();
        m_cancelMode = false;
        setGridEnabled(false);
        search.HospNum.clear();
        search.IDNum.clear();
        search.RefNum.clear();
        search.RequestNum.clear();
        search.SWFin.clear();
        search.status = RequestSearch::NotDone;
        emit filtersChanged();
        SearchRequests();
        m_hadRows = !m_rows.isEmpty() && !m_rows.first().value(ColHospNum).isEmpty();
        m_progress = 0;
        m_row = 0;
        m_phase = Phase::Generate;
        return true;
    }
    case Phase::Generate: {
        // One batch of the listed requests per turn: their order files written, then all of
        // them marked in one transaction.
        QList<int> batch;
        for (; m_row < m_rows.size() && batch.size() < std::max(1, batchSize); ++m_row)
            if (!m_rows.at(m_row).value(ColRequestNum).isEmpty())
                batch << m_row;
        if (m_stopped || batch.isEmpty()) {
            m_phase = Phase::ListCancelled;
            return true;
        }
        setCurrentRow(batch.last());
        const QList<GenerateOutcome> outcomes = generateRows(batch);
        for (qsizetype i = 0; i < batch.size(); ++i)
            if (madeProgress(outcomes.value(i, GenerateOutcome::Failed), batch[i]))
                ++m_progress;
        return true;
    }
    case Phase::ListCancelled:
        if (m_stopped) {
            m_phase = Phase::EndPass;
            return true;
        }
        beginCancellation();
        m_row = 0;
        m_phase = Phase::Cancel;
        return true;
    case Phase::Cancel:
        if (m_stopped || m_row >= m_rows.size()) {
            endCancellation();
            m_phase = Phase::EndPass;
            return m_cycle; // "Process cancelled" ends with its pass
        }
        if (cancelRow(m_row))
            ++m_progress;
        ++m_row;
        return true;
    case Phase::EndPass:
        search.status = RequestSearch::NotDone;
        m_option = RequestSearch::NotDone;
        emit filtersChanged();
        emptyGrid();
        setGridEnabled(true);
        m_workingCaption = QDateTime::currentDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
        m_workingVisible = true;
        emit stateChanged();
        // Again at once while requests were worked off; a pass that changed nothing new (a
        // request that cannot be generated) ends the burst.
        if (m_stopped || !m_hadRows || m_progress == 0)
            return false;
        m_phase = Phase::BeginPass;
        return true;
    }
    return false;
}

void OrderGenerator::runCycle()
{
    if (m_busy)
        return; // a tick while a cycle or a command runs starts nothing
    m_busy = true;
    m_passes = 0;
    m_handledThisPass.clear();
    m_handledLastPass.clear();
    m_cycle = true;
    m_phase = Phase::BeginPass;
    emit stateChanged();
    m_loop.start([this] { return cycleStep(); }, [this] { endWork(); });
}

// The cycle or a bulk command has ended.
void OrderGenerator::endWork()
{
    const bool cycle = m_cycle;
    m_busy = false;
    m_cycle = false;
    emit stateChanged();
    if (cycle)
        emit cycleFinished();
    if (std::function<void()> after = std::move(m_afterCycle)) {
        m_afterCycle = nullptr;
        after();
    }
}

void OrderGenerator::Start()
{
    stopAutostart();
    enterRunning();
    Timer1.start();
    runCycle();
}

// Stop's display and flag: Start shown, the grid usable, the loops asked to stop.
void OrderGenerator::enterStopped()
{
    m_stopped = true;
    m_gridEnabled = true;
    m_stopVisible = false;
    m_startVisible = true;
    emit stateChanged();
}

// Start's display and flag: Stop shown, the grid locked, the loops allowed to run.
void OrderGenerator::enterRunning()
{
    m_stopped = false;
    m_startVisible = false;
    m_gridEnabled = false;
    showStop(true);
}

void OrderGenerator::Stop()
{
    Timer1.stop();
    enterStopped();
}

void OrderGenerator::ProcessNow()
{
    if (m_busy)
        return;
    enterRunning();
    m_afterCycle = [this] { enterStopped(); };
    runCycle();
}

void OrderGenerator::Search()
{
    if (m_busy)
        return;
    SearchRequests();
    if (m_refused && inform)
        inform(m_dateRefusal);
}

void OrderGenerator::SearchCancelled()
{
    if (m_busy)
        return;
    m_busy = true;
    m_stopped = false;
    m_gridEnabled = false;
    showStop(true);
    m_cycle = false;
    m_phase = Phase::ListCancelled;
    m_afterCycle = [this] {
        m_gridEnabled = true;
        showStop(false);
    };
    m_loop.start([this] { return cycleStep(); }, [this] { endWork(); });
}

void OrderGenerator::ShowHL7()
{
    if (m_busy)
        return;
    m_results.clearFields();
    GetHL7(sessionConnectionOrNull(), rowValues(m_current), itemFilters, m_results);
    emit resultsChanged();
}

GenerateOutcome OrderGenerator::GenerateHL7()
{
    if (m_busy)
        return GenerateOutcome::NothingDone;
    return generateRow(m_current);
}

// A bulk command: unit for every listed row, one per turn, while the engine is not stopped.
void OrderGenerator::runRows(std::function<void(int row)> unit)
{
    if (m_busy)
        return;
    m_busy = true;
    m_cycle = false;
    m_gridEnabled = false;
    showStop(true);
    m_stopped = false;
    m_row = 0;
    m_afterCycle = [this] {
        m_gridEnabled = true;
        showStop(false);
    };
    m_loop.start(
        [this, unit = std::move(unit)] {
            if (m_stopped || m_row >= m_rows.size())
                return false;
            setCurrentRow(m_row);
            unit(m_row);
            return ++m_row < m_rows.size();
        },
        [this] { endWork(); });
}

void OrderGenerator::GenerateListed()
{
    runRows([this](int row) { generateRow(row); });
}

// Sets a column of a listed row's request in its request table (nothing for a row without
// one); a failure goes to the operator. With traced, the statement goes to the trace log first.
void OrderGenerator::updateRequest(int row, const QString &assignment, bool traced)
{
    const OrderRequestRow r = rowValues(row);
    if (r.RequestTableName.isEmpty())
        return;
    const QString sql = QStringLiteral("UPDATE RADIOLOGY..") + r.RequestTableName + QStringLiteral(" set ") + assignment
        + QStringLiteral(" where RequestNum = ") + sqlStr(r.RequestNum) + QStringLiteral(" and hospnum=")
        + sqlStr(r.HospNum) + QStringLiteral(" and IDNUM=") + sqlStr(r.IDNum);
    if (traced)
        TraceLog(sql);
    try {
        sessionConnection().execute(sql);
    } catch (const std::exception &e) {
        DisplayAndLogError(errorDescription(e));
    }
}

void OrderGenerator::SetListedSWFinY()
{
    runRows([this](int row) { updateRequest(row, QStringLiteral("SWFIN = 'Y'"), true); });
}

void OrderGenerator::ResetStatus()
{
    if (m_busy || m_current < 0 || m_current >= m_rows.size())
        return;
    updateRequest(m_current, QStringLiteral("StatusHl7 = ''"), false);
}

void OrderGenerator::stopAutostart()
{
    m_autoStartVisible = false;
    tmrAS.stop();
    emit stateChanged();
}

void OrderGenerator::autostartTick()
{
    --m_autoStart;
    emit countdownChanged(m_autoStart);
    if (m_autoStart <= 0) {
        stopAutostart();
        Start();
    }
}
