/*
 * Shows a BrowseEngine's rows in a table widget. The constructor builds a bar of find boxes, a
 * date range and buttons only for what the browse and the engine allow, and search fills the grid
 * from the engine's list. Cell edits, Add and Delete go through the engine and then list again.
 * Each DbError they raise is shown in a warning box rather than thrown on.
 */
#include "BrowseWindow.h"

#include "Globals.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The engine is built from a copy of the browse; the window deletes itself when closed.
BrowseWindow::BrowseWindow(const BrowseSpec &browse, bool allowEdit, bool allowDelete, QWidget *parent)
    : QWidget(parent, Qt::Window), m_engine(browse, allowEdit, allowDelete)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmBrowseTable"));
    setWindowTitle(browse.propwindowtitle);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    if (!browse.PropFindField1.isEmpty()) {
        bar->addWidget(new QLabel(browse.PropFindField1 + u':', this));
        m_find1 = new QLineEdit(this);
        m_find1->setObjectName(QStringLiteral("txtFind1"));
        bar->addWidget(m_find1);
        connect(m_find1, &QLineEdit::returnPressed, this, &BrowseWindow::search);
    }
    if (!browse.PropFindField2.isEmpty()) {
        bar->addWidget(new QLabel(browse.PropFindField2 + u':', this));
        m_find2 = new QLineEdit(this);
        m_find2->setObjectName(QStringLiteral("txtFind2"));
        bar->addWidget(m_find2);
        connect(m_find2, &QLineEdit::returnPressed, this, &BrowseWindow::search);
    }
    // A date filter field gets two date boxes, both starting at today, so the first list shows
    // today's rows.
    if (!browse.PropDateFilterField.isEmpty()) {
        bar->addWidget(new QLabel(browse.PropDateFilterField + QStringLiteral(" from:"), this));
        m_from = new QDateEdit(QDate::currentDate(), this);
        m_from->setCalendarPopup(true);
        m_to = new QDateEdit(QDate::currentDate(), this);
        m_to->setCalendarPopup(true);
        bar->addWidget(m_from);
        bar->addWidget(new QLabel(QStringLiteral("to:"), this));
        bar->addWidget(m_to);
    }
    auto *find = new QPushButton(QStringLiteral("&Search"), this);
    find->setObjectName(QStringLiteral("cmdSearch"));
    connect(find, &QPushButton::clicked, this, &BrowseWindow::search);
    bar->addWidget(find);
    // Add and Delete buttons exist only when the engine allows them; likewise the grid cannot be
    // edited unless canEdit holds.
    if (m_engine.canAdd()) {
        auto *add = new QPushButton(QStringLiteral("&Add"), this);
        add->setObjectName(QStringLiteral("cmdAdd"));
        connect(add, &QPushButton::clicked, this, &BrowseWindow::addRow);
        bar->addWidget(add);
    }
    if (m_engine.canDelete()) {
        auto *del = new QPushButton(QStringLiteral("&Delete"), this);
        del->setObjectName(QStringLiteral("cmdDelete"));
        connect(del, &QPushButton::clicked, this, &BrowseWindow::deleteRow);
        bar->addWidget(del);
    }
    bar->addStretch();
    layout->addLayout(bar);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("grdBrowse"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(m_engine.canEdit() ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                               : QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_grid);
    connect(m_grid, &QTableWidget::cellChanged, this, &BrowseWindow::cellEdited);

    resize(900, 500);
    // The constructor lists at once unless the browse asks for a find first.
    if (!browse.PropFindBeforeListing)
        search();
}

// The parent is the browse's parent window when that object is a widget; otherwise qobject_cast
// gives null and the window is top-level.
BrowseWindow *BrowseWindow::open(const BrowseSpec &browse, bool allowEdit, bool allowDelete)
{
    auto *w = new BrowseWindow(browse, allowEdit, allowDelete, qobject_cast<QWidget *>(browse.propparentwindow));
    w->show();
    return w;
}

// Boxes that do not exist pass an empty text or an invalid date, which listStatement treats as no
// filter.
void BrowseWindow::search()
{
    try {
        Recordset rs = m_engine.list(m_find1 ? m_find1->text() : QString(), m_find2 ? m_find2->text() : QString(),
                                     m_from ? m_from->date() : QDate(), m_to ? m_to->date() : QDate());
        // m_filling tells cellEdited to ignore the cellChanged signals that setItem raises while
        // the grid is filled.
        m_filling = true;
        m_grid->clear();
        m_grid->setColumnCount(rs.fieldCount());
        m_grid->setHorizontalHeaderLabels(rs.columnNames());
        m_grid->setRowCount(rs.recordCount());
        for (int r = 0; r < rs.recordCount(); ++r)
            for (int c = 0; c < rs.fieldCount(); ++c)
                m_grid->setItem(r, c, new QTableWidgetItem(rs.text(r, c)));
        // Column widths come from PropFieldSizes in twips, divided by 15 with a floor of 40
        // pixels: "1500,300" gives 100 and 40. Text that is not a number gives 0 and so 40.
        // Columns beyond the listed sizes keep their width.
        const QStringList sizes = m_engine.browse().PropFieldSizes.split(u',', Qt::SkipEmptyParts);
        for (int c = 0; c < sizes.size() && c < m_grid->columnCount(); ++c)
            m_grid->setColumnWidth(c, qMax(40, sizes[c].trimmed().toInt() / 15)); // twips to pixels
        m_filling = false;
    } catch (const DbError &e) {
        m_filling = false;
        showError(e.description());
    }
}

namespace {

// Returns the case-insensitive position of a field name in the list, or -1 when it is absent.
int indexOfField(const QStringList &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// An edited cell is saved under the id in the same row and the column's header name. Nothing is
// sent while filling, for the id column itself, when the id field is not among the fields (as with
// "*"), or when the row has no id cell.
void BrowseWindow::cellEdited(int row, int column)
{
    if (m_filling)
        return;
    const int idColumn = indexOfField(m_engine.fields(), m_engine.browse().PropFieldNameID);
    if (idColumn < 0 || column == idColumn || !m_grid->item(row, idColumn))
        return;
    try {
        m_engine.updateField(m_grid->item(row, idColumn)->text(), m_grid->horizontalHeaderItem(column)->text(),
                             m_grid->item(row, column)->text());
    } catch (const DbError &e) {
        // After a failed save, the list is read again so the grid shows the stored value instead
        // of the refused edit.
        showError(e.description());
        search();
    }
}

// Asks for the new id; a cancelled dialog or a blank id does nothing. Otherwise the trimmed id is
// inserted and the list read again, so the new row appears.
void BrowseWindow::addRow()
{
    bool ok = false;
    const QString id = QInputDialog::getText(this, windowTitle(), m_engine.browse().PropFieldNameID + u':',
                                             QLineEdit::Normal, QString(), &ok);
    if (!ok || id.trimmed().isEmpty())
        return;
    try {
        m_engine.addRow(id.trimmed());
        search();
    } catch (const DbError &e) {
        showError(e.description());
    }
}

// Deletes the current row by its id after a Yes to the confirmation. Nothing happens without a
// selected row or an id cell.
void BrowseWindow::deleteRow()
{
    const int idColumn = indexOfField(m_engine.fields(), m_engine.browse().PropFieldNameID);
    const int row = m_grid->currentRow();
    if (idColumn < 0 || row < 0 || !m_grid->item(row, idColumn))
        return;
    const QString id = m_grid->item(row, idColumn)->text();
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Delete ") + id + u'?',
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        m_engine.deleteRow(id);
        search();
    } catch (const DbError &e) {
        showError(e.description());
    }
}

// Shows a warning box with the program's title.
void BrowseWindow::showError(const QString &text)
{
    QMessageBox::warning(this, kProgramTitle, text);
}
