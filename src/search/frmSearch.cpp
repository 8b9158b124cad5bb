/*
 * Shows the modal "Search" dialog over a PatientSearch engine. The filter controls are copied into
 * the engine's filter by readFilter just before each search. They are rewritten from it by
 * showFilter whenever the engine signals filterChanged. The engine's signals drive the grid: it is
 * disabled and cleared when a search starts, filled one line per rowAdded, and given status words,
 * colours and fitted widths at searchFinished. A double-click on a line asks the engine to resend
 * that line's order.
 */
#include "frmSearch.h"

#include "Globals.h"
#include "PatientSearch.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

frmSearch::frmSearch(PatientSearch &engine, QWidget *parent) : QDialog(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Search"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // The fixed size is given in twips and converted for this screen.
    setFixedSize(twipsToPixels(this, 14745), twipsToPixels(this, 7200));

    auto *filterFrame = new QGroupBox(QStringLiteral("Filter"), this);
    txtSearch = new QLineEdit(filterFrame);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    // The filter catches Enter in this box; see eventFilter.
    txtSearch->installEventFilter(this);

    auto *statusFrame = new QGroupBox(QStringLiteral("Exam Status"), filterFrame);
    const char *const captions[5] = {"Pending Request", "Cancelled Request", "Verified", "Draft", "Released"};
    auto *statusLayout = new QVBoxLayout(statusFrame);
    for (int i = 0; i < 5; ++i) {
        chkRevenues[i] = new QCheckBox(QLatin1String(captions[i]), statusFrame);
        chkRevenues[i]->setObjectName(QStringLiteral("chkRevenues%1").arg(i));
        statusLayout->addWidget(chkRevenues[i]);
        // clicked is sent only for the operator's clicks, not for setChecked. showFilter can
        // therefore tick boxes without starting another search.
        connect(chkRevenues[i], &QCheckBox::clicked, this, [this] {
            readFilter();
            m_engine.Search();
        });
    }

    auto *dateFrame = new QGroupBox(QStringLiteral("Date Range"), filterFrame);
    dtSearchStartDate = new QDateEdit(dateFrame);
    dtSearchEndDate = new QDateEdit(dateFrame);
    dtSearchStartDate->setObjectName(QStringLiteral("dtSearchStartDate"));
    dtSearchEndDate->setObjectName(QStringLiteral("dtSearchEndDate"));
    for (QDateEdit *d : {dtSearchStartDate, dtSearchEndDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    }
    auto *dateLayout = new QVBoxLayout(dateFrame);
    dateLayout->addWidget(dtSearchStartDate);
    dateLayout->addWidget(dtSearchEndDate);

    auto *revenueFrame = new QGroupBox(QStringLiteral("Modalities"), filterFrame);
    cmbRevenues = new QComboBox(revenueFrame);
    cmbRevenues->setObjectName(QStringLiteral("cmbRevenues"));
    // Editable so that a modality code can be typed. NoInsert keeps typed text out of the list.
    cmbRevenues->setEditable(true);
    cmbRevenues->setInsertPolicy(QComboBox::NoInsert);
    auto *revenueLayout = new QVBoxLayout(revenueFrame);
    revenueLayout->addWidget(cmbRevenues);
    // activated is sent only when the operator picks an entry. Typing a code, changing the dates
    // or showFilter's setEditText start no search.
    connect(cmbRevenues, &QComboBox::activated, this, [this](int) {
        readFilter();
        m_engine.Search();
    });

    auto *filterLayout = new QVBoxLayout(filterFrame);
    filterLayout->addWidget(new QLabel(QStringLiteral("Patient Name:"), filterFrame));
    filterLayout->addWidget(txtSearch);
    filterLayout->addWidget(statusFrame);
    filterLayout->addWidget(dateFrame);
    filterLayout->addWidget(revenueFrame);
    filterLayout->addStretch();

    fraPatientStatus = new QGroupBox(QStringLiteral("Patient Status"), this);
    grdRequest = new QTableWidget(fraPatientStatus);
    grdRequest->setObjectName(QStringLiteral("grdRequest"));
    grdRequest->setColumnCount(PatientSearch::ColumnCount);
    grdRequest->setHorizontalHeaderLabels(PatientSearch::titles());
    grdRequest->verticalHeader()->hide();
    grdRequest->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRequest->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRequest->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < PatientSearch::ColumnCount; ++c) {
        const int w = PatientSearch::widths()[c];
        // A width of 0 hides the column. A shown column gets its designed width, but is never
        // narrower than its title.
        grdRequest->setColumnHidden(c, w == 0);
        if (w > 0) // never narrower than its title
            grdRequest->setColumnWidth(
                c, qMax(twipsToPixels(grdRequest, w), grdRequest->horizontalHeader()->sectionSizeHint(c)));
    }
    auto *gridLayout = new QVBoxLayout(fraPatientStatus);
    gridLayout->addWidget(grdRequest);
    // The grid's row numbers equal the engine's line indexes, since addRow places line n in grid
    // row n.
    connect(grdRequest, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { m_engine.resend(row); });
    // A double-click on the titles is a click on the header row: nothing happens.

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(filterFrame, 0);
    layout->addWidget(fraPatientStatus, 1);

    connect(&m_engine, &PatientSearch::filterChanged, this, &frmSearch::showFilter);
    connect(&m_engine, &PatientSearch::revenuesChanged, this, &frmSearch::showRevenues);
    connect(&m_engine, &PatientSearch::searchStarted, this, [this] {
        fraPatientStatus->setEnabled(false);
        grdRequest->hide();
        clearGrid();
    });
    connect(&m_engine, &PatientSearch::rowAdded, this, &frmSearch::addRow);
    connect(&m_engine, &PatientSearch::searchFinished, this, [this] {
        showStatusPass();
        fitColumns();
        fraPatientStatus->setEnabled(true);
        grdRequest->show();
    });
}

// The callbacks are set before m_engine.load(), because load may already report an error through
// showError.
void frmSearch::loadWindow()
{
    // The engine outlives the window: its boxes find their parent, or none, when they are shown.
    const QPointer<QWidget> self(this);
    m_engine.ask = [self](const QString &text, const QString &caption) {
        return QMessageBox::question(self, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    m_engine.inform = [self](const QString &text) { QMessageBox::information(self, kProgramTitle, text); };
    m_engine.showError = [self](const QString &text) { QMessageBox::warning(self, kProgramTitle, text); };
    txtSearch->clear();
    clearGrid();
    m_engine.load();
}

void frmSearch::readFilter()
{
    // Search reads only the engine's filter, so this copy must run before every Search the window
    // starts.
    PatientSearchFilter &f = m_engine.filter;
    f.txtSearch = txtSearch->text();
    for (int i = 0; i < 5; ++i)
        f.status[i] = chkRevenues[i]->isChecked();
    f.startDate = dtSearchStartDate->date();
    f.endDate = dtSearchEndDate->date();
    f.revenueText = cmbRevenues->currentText();
}

// Writes the engine's filter back into the controls, for example the Pending box that Search ticks
// when no box is ticked.
void frmSearch::showFilter()
{
    const PatientSearchFilter &f = m_engine.filter;
    for (int i = 0; i < 5; ++i)
        chkRevenues[i]->setChecked(f.status[i]);
    dtSearchStartDate->setDate(f.startDate);
    dtSearchEndDate->setDate(f.endDate);
    if (cmbRevenues->currentText() != f.revenueText)
        cmbRevenues->setEditText(f.revenueText);
}

void frmSearch::showRevenues()
{
    // Filling the editable combo replaces its text with an entry, so the filter's text is put back
    // afterwards.
    cmbRevenues->clear();
    cmbRevenues->addItems(m_engine.revenues());
    // The text is "CT" until the operator picks an entry.
    cmbRevenues->setEditText(m_engine.filter.revenueText);
}

void frmSearch::clearGrid()
{
    grdRequest->setRowCount(0);
}

void frmSearch::addRow(int row)
{
    const QStringList &line = m_engine.rows()[row];
    // Lines arrive in order, so each call grows the grid by one row. Cells past ColumnCount are
    // ignored.
    grdRequest->setRowCount(row + 1);
    for (int c = 0; c < line.size() && c < PatientSearch::ColumnCount; ++c)
        grdRequest->setItem(row, c, new QTableWidgetItem(line[c]));
}

// The designed widths, widened where a title or a value would be cut ("Cancelled",
// "Released", long admission numbers).
void frmSearch::fitColumns()
{
    const QFontMetrics text(grdRequest->font());
    const QFontMetrics title(grdRequest->horizontalHeader()->font());
    const int margin = 2 * grdRequest->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grdRequest) + 8;
    for (int c = 0; c < PatientSearch::ColumnCount; ++c) {
        if (grdRequest->isColumnHidden(c))
            continue;
        // Titles get 8 extra pixels; values get only the margin. A column never shrinks below its
        // designed width.
        int need = title.horizontalAdvance(PatientSearch::titles().value(c)) + margin + 8;
        for (int r = 0; r < grdRequest->rowCount(); ++r)
            if (const QTableWidgetItem *item = grdRequest->item(r, c))
                need = qMax(need, text.horizontalAdvance(item->text()) + margin);
        const int designed = twipsToPixels(grdRequest, PatientSearch::widths()[c]);
        grdRequest->setColumnWidth(c, qMax(designed, need));
    }
}

void frmSearch::showStatusPass()
{
    const QList<QStringList> &rows = m_engine.rows();
    // Only the status cell changes. A line with no valid colour keeps its plain background, and
    // every status cell is given black text.
    for (int r = 0; r < rows.size() && r < grdRequest->rowCount(); ++r) {
        QTableWidgetItem *item = grdRequest->item(r, PatientSearch::ColStatus);
        if (!item)
            continue;
        item->setText(rows[r][PatientSearch::ColStatus]);
        const QColor colour = toQColor(m_engine.statusColour(r));
        if (colour.isValid())
            item->setBackground(colour);
        item->setForeground(Qt::black);
    }
}

bool frmSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtSearch && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both Return and the keypad Enter are consumed here, so neither reaches the dialog's
        // default handling. Other keys and events pass on.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            readFilter();
            m_engine.Search();
            return true; // Enter searches; it does not close the dialog
        }
    }
    return QDialog::eventFilter(watched, event);
}
