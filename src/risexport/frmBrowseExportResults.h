/*
 * Declares a window whose controls (search, generate and stop buttons, a top-100 check box, date
 * and number filter fields, a text pane, two labels and a grid) are public, and whose private
 * helpers work on the filter and the grid.
 */
#pragma once
// The "Export Results" window: a thin view over ExportResults.

#include <QWidget>

class ExportResults;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class frmBrowseExportResults : public QWidget {
    Q_OBJECT
public:
    explicit frmBrowseExportResults(ExportResults &engine, QWidget *parent = nullptr);
    ExportResults &engine() { return m_engine; }

    QPushButton *cmdSearch, *cmdGenerateHL7Result, *cmdStop;
    QCheckBox *chkTop100;
    QLineEdit *txtAfterDate, *txtBeforeDate, *txtHospNum, *txtIDNum, *txtRefNum, *txtRequestNum, *txtSWFin,
        *txtRevenueID;
    QPlainTextEdit *Text1;
    QLabel *lblCurrent, *lblCount;
    QTableWidget *Grid1;

private:
    void readFilter();
    void emptyGrid();
    void showListing();
    // This is held by reference, so the ExportResults passed to the constructor must outlive the
    // window.
    ExportResults &m_engine;
};
