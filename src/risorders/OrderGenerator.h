#pragma once
// The order generator's engine: the listing of radiology requests over all revenues, the
// timed cycle that turns pending requests into order files and sends the cancel messages,
// the autostart countdown and the commands of the "HL7 Order Generator" window. It has no
// widgets; frmBrowse binds its controls to it. It belongs to the application: closing the
// window leaves a running cycle running.
//
// The cycle and the bulk commands work one request per turn of the event loop (StepLoop), so
// that Stop and the other engines' timers run between two requests, never inside one. The
// engine has its own stop flag: the other engines' Stop buttons do not stop it.

#include "OrderFiles.h"
#include "RevenueTable.h"
#include "StepLoop.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

class Connection;

// The filters of the listing, as the window's controls hold them.
struct RequestSearch {
    enum Status { NotDone = 0, Done = 1, All = 2 };
    int status = NotDone;
    bool past24Hrs = true; // "Past 24 hours"
    bool top10 = true;     // "top 10"
    QString HospNum, IDNum, RefNum, RequestNum, SWFin, RevenueID, AfterDate, BeforeDate;
};

// The listing statement over the revenues; "" when no revenue passes the revenue filter.
// traceParts receives the statement built so far after each revenue. The date boxes are read
// as operator dates (Dates.h); one that holds no date throws DateError with the refusal.
QString searchRequestsStatement(const QList<RevenueInfo> &revenues, const RequestSearch &search,
                                const std::function<void(const QString &)> &traceParts = {});

// The look-up of a cancel message already sent for a request: a log row of type CA with its
// export date (only a message written as an order file has one).
QString cancelSentStatement(const QString &requestNum, const QString &revenueId);

class OrderGenerator : public QObject {
    Q_OBJECT
public:
    // Grid columns.
    enum Column { ColRevenueID = 0, ColHospNum, ColIDNum, ColRefNum, ColRequestNum, ColTransDate, ColStatusHl7,
                  ColSWFin, ColTable, ColRemarks };
    static const QStringList &headers();

    explicit OrderGenerator(QObject *parent = nullptr);
    ~OrderGenerator() override;

    // The connection check at the start of each pass (ConnectDB unless replaced).
    std::function<bool()> connectionCheck;
    // The "&Search" button's box for a date box that holds no date (the window shows it; a
    // timed cycle only writes it to the message window and the error log).
    std::function<void(const QString &text)> inform;

    // Filters, as the window shows them (the window keeps them up to date as they are
    // edited, so that a timed cycle uses what the operator sees).
    RequestSearch search;
    int selectedStatusOption() const { return m_option; } // optDone index
    void setStatusOption(int index);

    ItemFilters itemFilters;
    void loadItemFilters(); // Options/txtIncludeItemCodes, Options/txtExcludeItemCodes

    // The listing: data rows of nine columns (ten in the cancellation pass).
    const QList<QStringList> &rows() const { return m_rows; }
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    int highlightedRow() const { return m_highlighted; }
    void clickRow(int row); // returns the previous highlight through highlightChanged
    int listedCount() const { return int(m_rows.size()); }

    const OrderResults &results() const { return m_results; }

    // Window state.
    bool busy() const { return m_busy; }
    // The engine's stop flag: set by Stop and at the end of Process Now, cleared by Start and
    // the commands that start work.
    bool stopped() const { return m_stopped; }
    bool gridEnabled() const { return m_gridEnabled; }
    bool startVisible() const { return m_startVisible; }
    bool stopVisible() const { return m_stopVisible; }
    bool cancelModeVisible() const { return m_cancelMode; }
    bool workingVisible() const { return m_workingVisible; }
    QString workingCaption() const { return m_workingCaption; }
    bool autoStartVisible() const { return m_autoStartVisible; }
    int autoStartCount() const { return m_autoStart; }

    QTimer Timer1; // the cycle, 60000 ms
    QTimer tmrAS;  // the autostart countdown, 1000 ms

    // Commands. The cycle and the bulk commands return at once and go on one request per turn;
    // busy() tells that they run, cycleFinished and stateChanged that they ended.
    void SearchRequests();
    void runCycle();
    void Start();
    void Stop();
    void ProcessNow();
    void Search();
    void SearchCancelled();  // "Process cancelled"
    void ShowHL7();
    GenerateOutcome GenerateHL7();
    void GenerateListed();
    void SetListedSWFinY();
    void ResetStatus();
    void stopAutostart();    // click on "Autostarting (click to STOP)"

    // The requests a cycle writes and marks together (one turn of the event loop, so Stop
    // takes effect after the batch under way).
    int batchSize = 50;

    // Passes of the last cycle (a cycle repeats while a pass made progress).
    int lastCyclePasses() const { return m_passes; }

signals:
    void stateChanged();      // buttons, labels, grid enabled, cancel mode
    void gridChanged();       // rows replaced or a remark written
    void currentRowChanged(int row);
    void highlightChanged(int previous, int current);
    void resultsChanged();    // the four result fields
    void filtersChanged();    // filter boxes and status option
    void countdownChanged(int seconds);
    void cycleFinished();

private:
    // Where the cycle stands between two turns.
    enum class Phase { BeginPass, Generate, ListCancelled, Cancel, EndPass };

    void enterStopped();
    void enterRunning();
    bool cycleStep();
    void beginCancellation();
    bool cancelRow(int row);
    void endCancellation();
    void runRows(std::function<void(int row)> unit);
    void endWork();
    void setGridEnabled(bool on);
    void showStop(bool on);
    void emptyGrid();
    OrderRequestRow rowValues(int row) const;
    GenerateOutcome generateRow(int row);
    QList<GenerateOutcome> generateRows(const QList<int> &rows);
    bool madeProgress(GenerateOutcome outcome, int row);
    void updateRequest(int row, const QString &assignment, bool traced);
    void autostartTick();

    int m_option = RequestSearch::NotDone;
    QList<QStringList> m_rows;
    int m_current = -1;
    int m_highlighted = -1;
    OrderResults m_results;
    bool m_busy = false;
    bool m_stopped = false;
    StepLoop m_loop;
    Phase m_phase = Phase::BeginPass;
    bool m_cycle = false; // the work in progress is the cycle (not a bulk command)
    int m_row = 0;
    int m_progress = 0;
    bool m_hadRows = false;
    std::function<void()> m_afterCycle; // Process Now's ending
    bool m_gridEnabled = true;
    bool m_startVisible = true;
    bool m_stopVisible = false;
    bool m_cancelMode = false;
    bool m_workingVisible = false;
    QString m_workingCaption;
    bool m_autoStartVisible = true;
    int m_autoStart = 10;
    int m_passes = 0;
    bool m_refused = false;     // the last listing was refused for a date box's text
    QString m_dateRefusal;      // that refusal, told once while it stands
    // Requests generated or marked in this pass and in the one before: one handled again is
    // no progress (a burst that only repeats itself ends), and the sets stay small however
    // long the burst.
    QSet<QString> m_handledThisPass;
    QSet<QString> m_handledLastPass;
};
