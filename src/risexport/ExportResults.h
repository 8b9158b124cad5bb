#pragma once
// The engine of the "Export Results" window: the listing of finished radiology results over the
// result tables of all revenues, and the export of the listed results into the text file the
// RIS loads (GetHL7Result). It has no widgets; frmBrowseExportResults binds its controls to it.
//
// Both the listing and the export run one unit per event-loop turn (one revenue's part, one
// result row) and read gblStopProcessing between units, so the Stop button is served.

#include "RevenueTable.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// The filters of the listing, as the window's text boxes hold them.
struct ExportSearchFilter {
    bool top10 = true; // "top 10"
    QString AfterDate, BeforeDate; // the operator's dates; empty: no bound
    QString HospNum, IDNum, RefNum, RequestNum, SWFin, RevenueID;
};

// One revenue's part of the listing statement. afterDate and beforeDate are SQL date texts
// ('yyyy-MM-ddTHH:mm:ss') or empty; vesk is the client selection Options/chkClient0.
QString exportListingPart(const RevenueInfo &revenue, const ExportSearchFilter &filter, bool vesk,
                          const QString &afterDate, const QString &beforeDate);
// The listing statement made of the parts built (empty when there is none).
QString exportListingStatement(const QStringList &parts);

// The statements of the export, word for word.
QString infectedSql(const QString &requestNum);
QString patientSql(const QString &hospNum);
QString examNameSql(const QString &nameColumn, const QString &examTable, const QString &codeColumn,
                    const QString &itemCode);
QString doctorSql(const QString &doctorCode);
QString reportSql(const QString &resultTable, const QString &requestNum);

class ExportResults : public QObject {
    Q_OBJECT
public:
    explicit ExportResults(QObject *parent = nullptr);
    ~ExportResults() override;

    // The operator's boxes; set by the window (or a test).
    std::function<bool(const QString &text)> askContinue; // Yes/No; false ends the export
    std::function<void(const QString &text)> inform;      // OK box: "Done.", a date that is none
    std::function<void(const QString &path)> openFile;    // the desktop's program for the file

    ExportSearchFilter filter;

    // The listing: the statement's columns and the rows (text).
    const QStringList &columns() const { return m_columns; }
    const QList<QStringList> &rows() const { return m_rows; }
    int listedCount() const { return int(m_rows.size()); }
    QString lastStatement() const { return m_statement; }

    // "&Search": the listing, one revenue's part per turn; searchFinished at the end. A date
    // box that holds no date (Dates.h: readOperatorDate) empties the listing (searchFinished)
    // and gives a message naming the forms a date is typed in; nothing is searched. Ignored
    // while busy.
    void Search();
    // "Generate HL7 Result All": the export of every listed row, one row per turn;
    // exportFinished at the end. Ignored while busy.
    void GetHL7Result();
    // "Stop".
    void Stop();

    bool busy() const { return m_mode != Mode::Idle; }
    int currentRow() const { return m_current; } // lblCurrent: the row being exported (1-based)
    QString lastFile() const { return m_lastFile; } // the file the last export wrote

signals:
    void searchStarted();
    void searchFinished();
    void exportStarted();
    void currentRowChanged(int row);
    void exportFinished();

private:
    enum class Mode { Idle, Searching, Exporting };
    struct RowWork;

    void searchStep();
    void runListing();
    void exportBegin();
    void exportRow();
    void continueRow();
    bool runSteps(); // false: a step failed, the box is due
    void askAfterFailure();
    void exportEnd(bool writeFile);
    QString cell(int row, const char *column) const;

    Mode m_mode = Mode::Idle;
    QStringList m_columns;
    QList<QStringList> m_rows;
    QString m_statement;

    // The listing in progress.
    QStringList m_parts;
    int m_revenue = 0;
    QString m_afterSql, m_beforeSql;
    bool m_vesk = false;

    // The export in progress.
    int m_current = 0;
    int m_exportRow = 0;
    QByteArray m_bytes;
    QString m_path;
    QString m_lastFile;
    QString m_failure; // the failed step's description, for the box
    bool m_revenuesFailed = false;
    RowWork *m_work = nullptr;
};
