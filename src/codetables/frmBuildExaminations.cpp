/*
 * Lays out the "Build Examination" window over an ExaminationMapping engine. From top to bottom it
 * has a LIS combo box, the list rows with their hint, a search row, and one entry row (section,
 * code, LIS ID, exam name, instrument) with Profile and Active boxes. An Edit/Save button row
 * follows, and finish() completes the layout. Every control is created under a name, which the
 * engine side can refer to.
 */
#include "frmBuildExaminations.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

frmBuildExaminations::frmBuildExaminations(ExaminationMapping &engine, QWidget *parent)
    : CodeTableWindow(engine, 9390, 5820, parent)
{
    setObjectName(QStringLiteral("frmBuildExaminations"));
    setWindowTitle(QStringLiteral(" "));
    CodeTableView &v = view();
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(9.75);
    v.comboBox(QStringLiteral("cmbLIS"), true, 6900, 120, 1700, 345)->setFont(arial);
    listRows(2700, QStringLiteral("Click on the list above to select EXAMINATION for EDITING."), 300);
    searchRow(3800);
    v.label(QStringLiteral("Sec."), 120, 4200, 600);
    v.lineEdit(QStringLiteral("txtSection"), 120, 4440, 600);
    v.label(QStringLiteral("Code"), 780, 4200, 900);
    v.lineEdit(QStringLiteral("txtCode"), 780, 4440, 900)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.label(QStringLiteral("LIS ID"), 1740, 4200, 1300);
    // The LIS ID box's own font and palette are copied and changed, so it shows bold dark-blue
    // text and keeps its other attributes as created.
    QLineEdit *lisId = v.lineEdit(QStringLiteral("txtLISID"), 1740, 4440, 1300);
    QFont bold = lisId->font();
    bold.setBold(true);
    lisId->setFont(bold);
    QPalette blue = lisId->palette();
    blue.setColor(QPalette::Text, QColor(0, 0, 128));
    lisId->setPalette(blue);
    v.label(QStringLiteral("Exam Name"), 3100, 4200, 3500);
    v.lineEdit(QStringLiteral("txtExamName"), 3100, 4440, 3500);
    v.label(QStringLiteral("Instrument"), 6660, 4200, 1100);
    v.lineEdit(QStringLiteral("txtInstrumentId"), 6660, 4440, 1100);
    v.checkBox(QStringLiteral("chkProfile"), QStringLiteral("Profile"), 7900, 4200, 1200);
    v.checkBox(QStringLiteral("chkActive"), QStringLiteral("Active"), 7900, 4500, 1200);
    buttonRow(6800, 4900, {{"cmdEdit", "&Edit"}, {"cmdSave", "&Save"}}, 1160);
    // The LIS ID and instrument boxes turn light blue while focused, and the instrument box
    // selects all its text on entry, so typing replaces it.
    v.highlightOnFocus(QStringLiteral("txtLISID"), QColor(192, 192, 255));
    v.highlightOnFocus(QStringLiteral("txtInstrumentId"), QColor(192, 192, 255));
    v.selectAllOnFocus(QStringLiteral("txtInstrumentId"));
    finish();
}
