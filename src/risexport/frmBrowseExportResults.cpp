/*
 * Builds the Export Results window and binds it to an ExportResults engine passed by reference.
 * Search copies the boxes into the engine's filter and starts the listing, while Generate and Stop
 * go straight to the engine. The engine's signals empty the grid, fill it with the listing, and
 * select the row being exported. The window also installs the engine's askContinue and inform
 * callbacks.
 */
#include "frmBrowseExportResults.h"

#include <algorithm>

#include "ExportResults.h"
#include "Globals.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A date as the window shows it, month/day/year, whatever the system's locale.
QString operatorDateText(const QDate &date)
{
    // Month and day without leading zeros.
    return date.toString(QStringLiteral("M/d/yyyy"));
}

} // namespace

frmBrowseExportResults::frmBrowseExportResults(ExportResults &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("frmBrowseExportResults"));
    setWindowTitle(QStringLiteral("Export Results"));

    cmdSearch = new QPushButton(QStringLiteral("&Search"), this);
    // As the default button, it is also clicked by Enter in the window.
    cmdSearch->setDefault(true);
    cmdSearch->setAutoDefault(true);
    cmdGenerateHL7Result = new QPushButton(QStringLiteral("Generate HL7 Result All"), this);
    cmdStop = new QPushButton(QStringLiteral("Stop"), this);
    // Named chkTop100 but labelled "top 10"; readFilter copies it into filter.top10.
    chkTop100 = new QCheckBox(QStringLiteral("top 10"), this);
    chkTop100->setChecked(true);

    auto box = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        // Enter in a filter box runs the search (the default button).
        connect(e, &QLineEdit::returnPressed, cmdSearch, &QPushButton::click);
        return e;
    };
    txtAfterDate = box(QStringLiteral("txtAfterDate"));
    txtAfterDate->setText(operatorDateText(QDate(2015, 1, 1)));
    txtBeforeDate = box(QStringLiteral("txtBeforeDate"));
    txtBeforeDate->setText(operatorDateText(QDate(2015, 2, 1)));
    txtHospNum = box(QStringLiteral("txtHospNum"));
    txtIDNum = box(QStringLiteral("txtIDNum"));
    txtRefNum = box(QStringLiteral("txtRefNum"));
    txtRequestNum = box(QStringLiteral("txtRequestNum"));
    txtSWFin = box(QStringLiteral("txtSWFin"));
    txtRevenueID = box(QStringLiteral("txtRevenueID"));

    Text1 = new QPlainTextEdit(this);
    // A read-only legend of the SWFin letters for the SWFin box.
    Text1->setPlainText(QStringLiteral("X=Pending\nY=W/Result\nC=Cancelled\n(blank)=Pending"));
    Text1->setReadOnly(true);
    Text1->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    Text1->setMaximumHeight(80);
    lblCurrent = new QLabel(QStringLiteral("0"), this);
    lblCount = new QLabel(QStringLiteral("count"), this);
    // Object names are set in one pass, for lookups by name.
    const std::pair<QWidget *, const char *> names[] = {{cmdSearch, "cmdSearch"},
                                                        {cmdGenerateHL7Result, "cmdGenerateHL7Result"},
                                                        {cmdStop, "cmdStop"},
                                                        {chkTop100, "chkTop100"},
                                                        {Text1, "Text1"},
                                                        {lblCurrent, "lblCurrent"},
                                                        {lblCount, "lblCount"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    Grid1 = new QTableWidget(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Starts with one empty row before any search.
    emptyGrid();

    auto *filters = new QGridLayout;
    int col = 0;
    // Each filter gets one grid column, with its label in row 0 and its box in row 1, in this
    // order.
    for (const auto &[label, edit] :
         {std::pair{"After Date", txtAfterDate}, std::pair{"Before Date", txtBeforeDate}, std::pair{"HospNum", txtHospNum},
          std::pair{"IDNum", txtIDNum}, std::pair{"RefNum", txtRefNum}, std::pair{"RequestNum", txtRequestNum},
          std::pair{"SWFin", txtSWFin}, std::pair{"RevenueID", txtRevenueID}}) {
        filters->addWidget(new QLabel(QLatin1String(label), this), 0, col);
        filters->addWidget(edit, 1, col);
        ++col;
    }
    auto *buttons = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{cmdSearch, chkTop100, cmdGenerateHL7Result, cmdStop, lblCurrent,
                                                       lblCount})
        buttons->addWidget(w);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addLayout(filters);
    top->addLayout(left, 1);
    top->addWidget(Text1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Grid1, 1);

    // The engine outlives the window: its boxes find their parent, or none, when they are shown.
    const QPointer<QWidget> self(this);
    // When the window is gone, self is null and the box opens without a parent, so the engine's
    // calls still work.
    m_engine.askContinue = [self](const QString &text) {
        return QMessageBox::question(self, kProgramTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    m_engine.inform = [self](const QString &text) { QMessageBox::information(self, kProgramTitle, text); };

    // The boxes are read at the click, then the search starts.
    connect(cmdSearch, &QPushButton::clicked, this, [this] {
        readFilter();
        m_engine.Search();
    });
    // Connected directly to the engine, which ignores the click while busy.
    connect(cmdGenerateHL7Result, &QPushButton::clicked, &m_engine, &ExportResults::GetHL7Result);
    connect(cmdStop, &QPushButton::clicked, &m_engine, &ExportResults::Stop);

    // searchStarted empties the grid. A refused date emits only searchFinished, which shows the
    // emptied listing.
    connect(&m_engine, &ExportResults::searchStarted, this, &frmBrowseExportResults::emptyGrid);
    connect(&m_engine, &ExportResults::searchFinished, this, &frmBrowseExportResults::showListing);
    connect(&m_engine, &ExportResults::currentRowChanged, this, [this](int row) {
        lblCurrent->setText(QString::number(row));
        // Selects a row only when it exists in the grid.
        if (row >= 1 && row <= Grid1->rowCount())
            Grid1->selectRow(row - 1);
    });
}

// Copies the boxes as typed; the engine reads and checks the dates.
void frmBrowseExportResults::readFilter()
{
    ExportSearchFilter &f = m_engine.filter;
    f.top10 = chkTop100->isChecked();
    f.AfterDate = txtAfterDate->text();
    f.BeforeDate = txtBeforeDate->text();
    f.HospNum = txtHospNum->text();
    f.IDNum = txtIDNum->text();
    f.RefNum = txtRefNum->text();
    f.RequestNum = txtRequestNum->text();
    f.SWFin = txtSWFin->text();
    f.RevenueID = txtRevenueID->text();
}

void frmBrowseExportResults::emptyGrid()
{
    Grid1->clear();
    Grid1->setRowCount(1);
    // Keeps the column count of the last listing, at least one.
    Grid1->setColumnCount(std::max<int>(1, int(m_engine.columns().size())));
}

void frmBrowseExportResults::showListing()
{
    const QStringList &columns = m_engine.columns();
    const QList<QStringList> &rows = m_engine.rows();
    // clear removes the items and the header labels before the grid is refilled.
    Grid1->clear();
    Grid1->setColumnCount(int(columns.size()));
    Grid1->setHorizontalHeaderLabels(columns);
    Grid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            Grid1->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    // Every column at least as wide as its title.
    for (int c = 0; c < Grid1->columnCount(); ++c)
        Grid1->setColumnWidth(c, std::max(Grid1->columnWidth(c), Grid1->horizontalHeader()->sectionSizeHint(c)));
    // Shows the number of listed rows, the rows that an export will walk.
    lblCount->setText(QString::number(rows.size()));
}
