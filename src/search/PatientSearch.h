#pragma once
// The request search of the "Search" window: radiology requests of one modality over a range
// of transaction days, by patient name or admission number, with the exam status of each as a
// coloured word; and the resend of a request's order message to the RIS. It has no widgets;
// frmSearch binds its controls to it.

#include "Database.h"

#include "Rgb.h"
#include <QDate>
#include <QObject>
#include <QStringList>

#include <functional>

// The status codes of the request query, in the order of the status boxes chkRevenues(0..4).
enum SearchStatusBox { kPendingRequest = 0, kCancelledRequest, kVerified, kDraft, kReleased, kStatusBoxes };

// What the filter controls hold when a search starts.
struct PatientSearchFilter {
    QString txtSearch;                // "Patient Name:" (a name, or an admission number)
    bool status[kStatusBoxes] = {true, true, true, true, true};
    QDate startDate, endDate;         // dtSearchStartDate, dtSearchEndDate
    QString revenueText;              // cmbRevenues' text; its first two characters are the code
};

// The names the request query filters on: a last and a first name (from the name split), or
// an admission number typed as it is.
struct PatientSearchNames {
    QString lastName;
    QString firstName;
    QString admissionNumber;
};

// The request query. The status box list holds the codes of the ticked boxes in the order
// Pending, Draft, Verified, Cancelled, Released, then two empty entries.
QString requestQuery(const PatientSearchFilter &filter, const PatientSearchNames &names);

// The two statements of the name split.
QString lastNameSplitSql(const QString &text);
QString firstNameSplitSql(const QString &text);

// The word and cell colour the status pass gives a line, from its code (column 1) and its
// released flag (column 27); false when the code has none (the line keeps its code).
bool statusWord(const QString &code, const QString &released, QString *word, Rgb *colour);

class PatientSearch : public QObject {
    Q_OBJECT
public:
    // Grid columns (column 0 is the fixed column, row 0 of the window's grid the titles).
    enum Column {
        ColFixed = 0, ColStatusCode = 1, ColStatus = 2, ColTransDate = 3, ColAdmNo = 4, ColHospNo = 5,
        ColPatientName = 6, ColItemCode = 7, ColProcedure = 8, ColTransactionDate = 9, ColRoom = 10,
        ColDoctor = 11, ColBirthdate = 12, ColAge = 13, ColSex = 14, ColRefNum = 15, ColAccession = 16,
        ColSection = 17, ColEncodedBy = 18, ColEditedBy = 19, ColVerifiedBy = 20, ColAccessionNumber = 21,
        ColClassification = 22, ColMachine = 23, ColProcedureDate = 24, ColTimeVerified = 25,
        ColTimeDrafted = 26, ColIsReleased = 27, ColSortingDate = 28, ColIsRequestEmail = 29, ColumnCount = 30
    };
    static const QStringList &titles();   // row 0 of the grid
    static const QList<int> &widths();    // twips; 0 hides the column

    explicit PatientSearch(QObject *parent = nullptr);

    // The operator's boxes; set by the window (or a test) before showing them.
    std::function<bool(const QString &text, const QString &caption)> ask; // Yes/No question
    std::function<void(const QString &text)> inform;                      // information, OK
    std::function<void(const QString &text)> showError;                   // a failed statement

    // Loading the window: server date into both date pickers, the active revenues into the
    // modality list, every status box ticked, modality "CT", the grid empty.
    void load();

    PatientSearchFilter filter;
    const QStringList &revenues() const { return m_revenues; } // cmbRevenues' entries

    // Starts a search with the filter as it is now; ignored while one is running. The grid is
    // filled one line per event-loop turn; searchFinished comes at the end.
    void Search();
    bool busy() const { return m_busy; }

    // The lines of the last search (data lines only), 30 cells each.
    const QList<QStringList> &rows() const { return m_rows; }
    // The background of a line's status cell after the status pass; invalid: plain.
    Rgb statusColour(int row) const { return m_colours.value(row); }
    QString lastQuery() const { return m_lastQuery; }

    // Double-click on a data line (0 is the first data line; -1 the header row).
    void resend(int row);

signals:
    void filterChanged();    // the status boxes (a search ticks "Pending Request"), dates, modality
    void revenuesChanged();
    void searchStarted();    // frame disabled, grid hidden
    void rowAdded(int row);
    void searchFinished();   // status pass done; frame enabled, grid shown

private:
    void fillNext();
    void finish();
    QString revenueCode() const;

    QStringList m_revenues;
    QList<QStringList> m_rows;
    QList<Rgb> m_colours;
    Recordset m_result; // the rows of the running search, added to the grid one per turn
    int m_next = 0;
    QString m_lastQuery;
    bool m_busy = false;
};
