#pragma once
// The "Search" window: a thin view over PatientSearch, shown modally.

#include <QDialog>

class PatientSearch;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QTableWidget;

class frmSearch : public QDialog {
    Q_OBJECT
public:
    explicit frmSearch(PatientSearch &engine, QWidget *parent = nullptr);
    PatientSearch &engine() { return m_engine; }

    // Loads the window afresh (server date, modalities, every box ticked, grid empty).
    void loadWindow();

    QLineEdit *txtSearch;
    QCheckBox *chkRevenues[5];
    QDateEdit *dtSearchStartDate, *dtSearchEndDate;
    QComboBox *cmbRevenues;
    QGroupBox *fraPatientStatus;
    QTableWidget *grdRequest;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readFilter();
    void showFilter();
    void showRevenues();
    void clearGrid();
    void addRow(int row);
    void showStatusPass();
    void fitColumns();
    PatientSearch &m_engine;
};
