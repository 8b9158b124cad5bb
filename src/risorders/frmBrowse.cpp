/*
 * Builds the "HL7 Order Generator" window and binds it to the OrderGenerator it is given, which
 * holds all the state. Operator input flows into the engine: filter edits go through readFilters,
 * and buttons and grid clicks call engine commands. The engine's signals come back to the show
 * methods, which redraw the buttons, grid, results and filter boxes from the engine's getters; the
 * window keeps no copy of the listing. The constructor loads the item filters, pushes its boxes
 * into the engine, draws once, and starts the autostart countdown only when no cycle is under way.
 */
#include "frmBrowse.h"

#include "Globals.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Used for the three result fields, which the operator reads but cannot edit.
QLineEdit *readOnlyBold(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    QFont f = e->font();
    f.setBold(true);
    e->setFont(f);
    return e;
}
} // namespace

frmBrowse::frmBrowse(OrderGenerator &engine, QWidget *parent) : QWidget(parent), m_engine(engine)
{
    setWindowTitle(QStringLiteral("HL7 Order Generator"));
    setObjectName(QStringLiteral("frmBrowse"));

    cmdStart = new QPushButton(QStringLiteral("Start"), this);
    cmdStart->setToolTip(QStringLiteral("Start Generatre Timer"));
    cmdStop = new QPushButton(QStringLiteral("Stop"), this);
    // Hidden at first; showState then sets Start's and Stop's visibility from the engine.
    cmdStop->hide();
    lblAAAS = new QLabel(QStringLiteral("Autostarting (click to STOP)"), this);
    // The event filter turns a click on this label into stopping the countdown.
    lblAAAS->installEventFilter(this);
    lblAutoStart = new QLabel(QStringLiteral("10"), this);
    cmdProcessNow = new QPushButton(QStringLiteral("Process Now"), this);
    cmdSearchCancelled = new QPushButton(QStringLiteral("Process cancelled"), this);
    cmdSearch = new QPushButton(QStringLiteral("&Search"), this);
    cmdSearch->setDefault(true);
    cmdShowHL7 = new QPushButton(QStringLiteral("Show HL7"), this);
    cmdGenerateHL7 = new QPushButton(QStringLiteral("Generate HL7"), this);
    cmdResetStatus = new QPushButton(QStringLiteral("Reset Status"), this);
    SetListedSWFinY = new QPushButton(QStringLiteral("Set Listed SWFin=Y"), this);
    cmdGenerateListed = new QPushButton(QStringLiteral("Generate HL7 for Listed"), this);
    cmdSetPos = new QPushButton(QStringLiteral("Set Pos"), this);
    // The caption comes from the engine's working caption; showState shows the button.
    cmdWorking = new QPushButton(this);
    cmdWorking->setToolTip(QStringLiteral("last run"));
    cmdWorking->setStyleSheet(QStringLiteral("background-color: #00FF00;"));
    cmdWorking->hide();
    lblCount = new QLabel(QStringLiteral("count"), this);
    lblCancelMode = new QLabel(QStringLiteral("CancelMode"), this);
    lblCancelMode->hide();

    auto *frame = new QGroupBox(QStringLiteral("HL7"), this);
    auto *frameLayout = new QHBoxLayout(frame);
    const char *options[3] = {"Not Done", "Done", "All"};
    // Button i stands for status option i (0 Not Done, 1 Done, 2 All), matching
    // RequestSearch::Status. A click sets the option in the engine directly, not through
    // readFilters.
    for (int i = 0; i < 3; ++i) {
        optDone[i] = new QRadioButton(QString::fromLatin1(options[i]), frame);
        frameLayout->addWidget(optDone[i]);
        connect(optDone[i], &QRadioButton::clicked, this, [this, i] { m_engine.setStatusOption(i); });
    }
    // These initial checks match RequestSearch's defaults, so the readFilters call at the end of
    // the constructor keeps the defaults.
    optDone[0]->setChecked(true);
    chkPast24Hrs = new QCheckBox(QStringLiteral("Past 24 hours"), this);
    chkPast24Hrs->setChecked(true);
    chkTop100 = new QCheckBox(QStringLiteral("top 10"), this);
    chkTop100->setChecked(true);

    auto *filters = new QGridLayout;
    // Labels and box pointers pair by index; the loop creates each box through its member pointer
    // and places it under its label, labels in grid row 0 and boxes in row 1.
    const QStringList labels = {"HospNum", "IDNum", "RefNum", "RequestNum", "SWFin", "RevenueID", "After Date",
                                "Before Date"};
    QLineEdit **boxes[] = {&txtHospNum, &txtIDNum, &txtRefNum, &txtRequestNum, &txtSWFin, &txtRevenueID,
                           &txtAfterDate, &txtBeforeDate};
    for (int i = 0; i < labels.size(); ++i) {
        *boxes[i] = new QLineEdit(this);
        filters->addWidget(new QLabel(labels[i], this), 0, i);
        filters->addWidget(*boxes[i], 1, i);
    }

    // The legend of the SWFin values the grid shows.
    Text1 = new QPlainTextEdit(QStringLiteral("X=Pending\nY=W/Result\nC=Cancelled\n(blank)=Pending"), this);
    Text1->setReadOnly(true);
    Text1->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    Text1->setMaximumHeight(80);
    txtFName = readOnlyBold(this);
    txtHL7RevenueID = readOnlyBold(this);
    txtHL7RequestNum = readOnlyBold(this);
    txtHL7 = new QPlainTextEdit(this);
    txtHL7->setReadOnly(true);
    txtHL7->setLineWrapMode(QPlainTextEdit::NoWrap);

    // The rows come only from the engine, so the grid allows no editing and selects one whole row.
    Grid1 = new QTableWidget(this);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *buttons = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{cmdStart, cmdStop, lblAAAS, lblAutoStart, cmdProcessNow,
                                                      cmdSearchCancelled, cmdSearch, cmdShowHL7, cmdGenerateHL7,
                                                      cmdResetStatus, SetListedSWFinY, cmdGenerateListed, cmdSetPos,
                                                      cmdWorking, lblCount, lblCancelMode})
        buttons->addWidget(w);
    auto *options2 = new QHBoxLayout;
    options2->addWidget(frame);
    options2->addWidget(chkPast24Hrs);
    options2->addWidget(chkTop100);
    options2->addWidget(Text1);
    auto *result = new QHBoxLayout;
    result->addWidget(txtFName);
    result->addWidget(txtHL7RevenueID);
    result->addWidget(txtHL7RequestNum);
    auto *main = new QVBoxLayout(this);
    main->addLayout(buttons);
    main->addLayout(options2);
    main->addLayout(filters);
    // The stretch factors share extra height between the grid (3) and the message box (2).
    main->addWidget(Grid1, 3);
    main->addLayout(result);
    main->addWidget(txtHL7, 2);

    // Escape acts as a click on Stop.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, cmdStop, &QPushButton::click);

    // The controls by their names.
    const std::pair<QWidget *, const char *> names[] = {
        {cmdStart, "cmdStart"}, {cmdStop, "cmdStop"}, {lblAAAS, "lblAAAS"}, {lblAutoStart, "lblAutoStart"},
        {cmdProcessNow, "cmdProcessNow"}, {cmdSearchCancelled, "cmdSearchCancelled"}, {cmdSearch, "cmdSearch"},
        {cmdShowHL7, "cmdShowHL7"}, {cmdGenerateHL7, "cmdGenerateHL7"}, {cmdResetStatus, "cmdResetStatus"},
        {SetListedSWFinY, "SetListedSWFinY"}, {cmdGenerateListed, "cmdGenerateListed"}, {cmdSetPos, "cmdSetPos"},
        {cmdWorking, "cmdWorking"}, {lblCount, "lblCount"}, {lblCancelMode, "lblCancelMode"},
        {optDone[0], "optDone0"}, {optDone[1], "optDone1"}, {optDone[2], "optDone2"}, {chkPast24Hrs, "chkPast24Hrs"},
        {chkTop100, "chkTop100"}, {txtHospNum, "txtHospNum"}, {txtIDNum, "txtIDNum"}, {txtRefNum, "txtRefNum"},
        {txtRequestNum, "txtRequestNum"}, {txtSWFin, "txtSWFin"}, {txtRevenueID, "txtRevenueID"},
        {txtAfterDate, "txtAfterDate"}, {txtBeforeDate, "txtBeforeDate"}, {Text1, "Text1"}, {txtFName, "txtFName"},
        {txtHL7RevenueID, "txtHL7RevenueID"}, {txtHL7RequestNum, "txtHL7RequestNum"}, {txtHL7, "txtHL7"},
        {Grid1, "Grid1"}};
    // Gives each control the name listed beside it, so it can be found by that name.
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // The filters reach the engine as they are edited (a timed cycle uses them too).
    for (QLineEdit *box : {txtHospNum, txtIDNum, txtRefNum, txtRequestNum, txtSWFin, txtRevenueID, txtAfterDate,
                           txtBeforeDate})
        connect(box, &QLineEdit::textEdited, this, &frmBrowse::readFilters);
    for (QCheckBox *box : {chkPast24Hrs, chkTop100})
        connect(box, &QCheckBox::toggled, this, &frmBrowse::readFilters);

    connect(cmdStart, &QPushButton::clicked, &m_engine, &OrderGenerator::Start);
    connect(cmdStop, &QPushButton::clicked, &m_engine, &OrderGenerator::Stop);
    connect(cmdProcessNow, &QPushButton::clicked, &m_engine, &OrderGenerator::ProcessNow);
    connect(cmdSearchCancelled, &QPushButton::clicked, &m_engine, &OrderGenerator::SearchCancelled);
    connect(cmdSearch, &QPushButton::clicked, &m_engine, &OrderGenerator::Search);
    // The engine outlives the window, so the callback holds a guarded pointer. Once the window is
    // gone, the box is shown with no parent instead of a dangling one.
    const QPointer<QWidget> self(this);
    m_engine.inform = [self](const QString &text) { QMessageBox::information(self, kProgramTitle, text); };
    connect(cmdShowHL7, &QPushButton::clicked, &m_engine, &OrderGenerator::ShowHL7);
    // GenerateHL7's outcome is dropped here.
    connect(cmdGenerateHL7, &QPushButton::clicked, this, [this] { m_engine.GenerateHL7(); });
    connect(cmdResetStatus, &QPushButton::clicked, &m_engine, &OrderGenerator::ResetStatus);
    connect(SetListedSWFinY, &QPushButton::clicked, &m_engine, &OrderGenerator::SetListedSWFinY);
    connect(cmdGenerateListed, &QPushButton::clicked, &m_engine, &OrderGenerator::GenerateListed);
    // When the window sits in an MDI subwindow, the frame's placement is saved, not the inner
    // widget's.
    connect(cmdSetPos, &QPushButton::clicked, this, [this] {
        QWidget *w = parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
        SaveWindowPlacement(w);
    });
    connect(Grid1, &QTableWidget::cellClicked, this, [this](int row, int) { m_engine.clickRow(row); });
    // A row reached with the keyboard is the row the commands act on.
    connect(Grid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0 && row != m_engine.currentRow())
            m_engine.setCurrentRow(row);
    });

    connect(&m_engine, &OrderGenerator::stateChanged, this, &frmBrowse::showState);
    connect(&m_engine, &OrderGenerator::gridChanged, this, &frmBrowse::showGrid);
    connect(&m_engine, &OrderGenerator::resultsChanged, this, &frmBrowse::showResults);
    connect(&m_engine, &OrderGenerator::filtersChanged, this, &frmBrowse::showFilters);
    connect(&m_engine, &OrderGenerator::countdownChanged, this,
            [this](int s) { lblAutoStart->setText(QString::number(s)); });
    connect(&m_engine, &OrderGenerator::currentRowChanged, this, [this](int row) {
        // The row can be -1, or beyond the grid when the signal comes before the grid is redrawn.
        if (row >= 0 && row < Grid1->rowCount())
            Grid1->selectRow(row);
    });
    connect(&m_engine, &OrderGenerator::highlightChanged, this, [this](int previous, int current) {
        // Only column 1 is highlighted. item() gives null for -1 or out-of-range rows, so a first
        // highlight with no previous one is handled.
        if (QTableWidgetItem *p = Grid1->item(previous, 1))
            p->setBackground(Qt::white);
        if (QTableWidgetItem *c = Grid1->item(current, 1))
            c->setBackground(QColor(0xAA, 0xBB, 0xEE));
    });

    m_engine.loadItemFilters();
    // Makes the engine's search match this window's freshly built boxes, so a timed cycle uses
    // what the operator now sees.
    readFilters();
    showGrid();
    showState();
    // The countdown belongs to the window's first opening; a cycle already running goes on.
    if (!m_engine.busy() && !m_engine.Timer1.isActive() && m_engine.autoStartVisible())
        m_engine.tmrAS.start();
}

// Copies every text box and both check boxes. The status option reaches the engine through
// setStatusOption instead.
void frmBrowse::readFilters()
{
    RequestSearch &s = m_engine.search;
    s.past24Hrs = chkPast24Hrs->isChecked();
    s.top10 = chkTop100->isChecked();
    s.HospNum = txtHospNum->text();
    s.IDNum = txtIDNum->text();
    s.RefNum = txtRefNum->text();
    s.RequestNum = txtRequestNum->text();
    s.SWFin = txtSWFin->text();
    s.RevenueID = txtRevenueID->text();
    s.AfterDate = txtAfterDate->text();
    s.BeforeDate = txtBeforeDate->text();
}

// Writes back the five identity boxes and the status option only. qBound keeps an out-of-range
// option from indexing outside the three buttons.
void frmBrowse::showFilters()
{
    const RequestSearch &s = m_engine.search;
    txtHospNum->setText(s.HospNum);
    txtIDNum->setText(s.IDNum);
    txtRefNum->setText(s.RefNum);
    txtRequestNum->setText(s.RequestNum);
    txtSWFin->setText(s.SWFin);
    optDone[qBound(0, m_engine.selectedStatusOption(), 2)]->setChecked(true);
}

// While the engine is busy, every command button is disabled, so only Stop and the countdown label
// act during a cycle or a bulk command.
void frmBrowse::showState()
{
    cmdStart->setVisible(m_engine.startVisible());
    cmdStop->setVisible(m_engine.stopVisible());
    Grid1->setEnabled(m_engine.gridEnabled());
    lblCancelMode->setVisible(m_engine.cancelModeVisible());
    lblAAAS->setVisible(m_engine.autoStartVisible());
    lblAutoStart->setVisible(m_engine.autoStartVisible());
    cmdWorking->setVisible(m_engine.workingVisible());
    cmdWorking->setText(m_engine.workingCaption());
    const bool idle = !m_engine.busy();
    for (QWidget *w : std::initializer_list<QWidget *>{cmdProcessNow, cmdSearchCancelled, cmdSearch, cmdShowHL7,
                                                      cmdGenerateHL7, cmdResetStatus, SetListedSWFinY,
                                                      cmdGenerateListed})
        w->setEnabled(idle);
}

// Rebuilds the whole table each time. clear() also drops the highlight background, which returns
// only with the next highlightChanged.
void frmBrowse::showGrid()
{
    const auto &rows = m_engine.rows();
    QStringList headers = OrderGenerator::headers();
    // The blank tenth title matches the ten-column rows of the cancellation pass; cells beyond the
    // title count are not shown.
    if (m_engine.cancelModeVisible())
        headers << QString();
    Grid1->clear();
    Grid1->setColumnCount(int(headers.size()));
    Grid1->setHorizontalHeaderLabels(headers);
    Grid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < headers.size(); ++c)
            Grid1->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    // Fixed widths for the revenue and transaction date columns; the loop below still widens
    // either one to fit its title.
    Grid1->setColumnWidth(0, twipsToPixels(Grid1, 500));
    Grid1->setColumnWidth(5, twipsToPixels(Grid1, 2200));
    // Every column at least as wide as its title.
    for (int c = 0; c < Grid1->columnCount(); ++c)
        Grid1->setColumnWidth(c, std::max(Grid1->columnWidth(c), Grid1->horizontalHeader()->sectionSizeHint(c)));
    // Shows the number of rows in the listing.
    lblCount->setText(QString::number(m_engine.listedCount()));
}

void frmBrowse::showResults()
{
    const OrderResults &r = m_engine.results();
    txtFName->setText(r.FName);
    txtHL7RevenueID->setText(r.HL7RevenueID);
    txtHL7RequestNum->setText(r.HL7RequestNum);
    txtHL7->setPlainText(r.HL7);
}

bool frmBrowse::eventFilter(QObject *watched, QEvent *event)
{
    // The release still passes on to the base filter, so the label handles it as usual.
    if (watched == lblAAAS && event->type() == QEvent::MouseButtonRelease)
        m_engine.stopAutostart();
    return QWidget::eventFilter(watched, event);
}

void frmBrowse::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event); // the layout gives the grid and the message box the room
}
