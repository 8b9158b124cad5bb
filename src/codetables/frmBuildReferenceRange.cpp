#include "frmBuildReferenceRange.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QShortcut>

namespace {
void styleSearchBox(QLineEdit *e)
{
    QFont f = e->font();
    f.setBold(true);
    e->setFont(f);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 225)); // tool-tip yellow
    e->setPalette(p);
}
} // namespace

frmBuildReferenceRange::frmBuildReferenceRange(ReferenceRanges &engine, QWidget *parent)
    : CodeTableWindow(engine, 9555, 8700, parent)
{
    setObjectName(QStringLiteral("frmBuildReferenceRange"));
    CodeTableView &v = view();
    v.grid(60, 660, 9315, 3000);
    v.hint(QStringLiteral("Click on the list above to select EXAMINATION for EDITING."), 60, 3720, 9315, 300);
    v.label(QStringLiteral("Search (Code/Exam Name)"), 120, 4150, 2500);
    styleSearchBox(v.lineEdit(QStringLiteral("txtSearch"), 2650, 4120, 3000));
    v.button(QStringLiteral("cmdSearch"), QStringLiteral("..."), 5700, 4120, 450, 315);

    QGroupBox *properties = v.frame(QStringLiteral("fraProperties"), QString(), 60, 4550, 9315, 3150);
    v.setParentWidget(properties);
    v.label(QStringLiteral("Code"), 120, 300, 1000);
    v.boxLabel(QStringLiteral("lblCode"), 1200, 270, 1200);
    v.boxLabel(QStringLiteral("lblExam"), 2500, 270, 4000);
    v.label(QStringLiteral("Instrument"), 120, 700, 1000);
    v.comboBox(QStringLiteral("cboInstrument"), false, 1200, 670, 3000);
    v.label(QStringLiteral("Unit"), 4400, 700, 550);
    v.lineEdit(QStringLiteral("txtUnit"), 5000, 670, 1500);
    v.checkBox(QStringLiteral("chkSex"), QStringLiteral("Enable Sex"), 120, 1100, 1400);
    v.label(QStringLiteral("Sex"), 1650, 1100, 500);
    v.comboBox(QStringLiteral("cboSex"), false, 2200, 1070, 1500);
    v.label(QStringLiteral("Specimen "), 3950, 1100, 1000);
    styleSearchBox(v.lineEdit(QStringLiteral("txtSpecCode"), 5000, 1070, 1500));
    v.button(QStringLiteral("cmdSearchSpecimen"), QStringLiteral("..."), 6550, 1070, 450, 315);
    v.boxLabel(QStringLiteral("lblSpecimen"), 7050, 1070, 2150);

    QGroupBox *range = v.frame(QString(), QStringLiteral("REFERENCE RANGE"), 120, 1500, 9080, 1550);
    v.setParentWidget(range);
    v.option(QStringLiteral("optRangeType(0)"), QStringLiteral("Numeric"), 150, 330, 1200);
    v.option(QStringLiteral("optRangeType(1)"), QStringLiteral("Text"), 150, 780, 1200);
    v.label(QStringLiteral("Lower Limit"), 1500, 330, 1050);
    v.lineEdit(QStringLiteral("txtLowerLimit"), 2600, 300, 1200)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.label(QStringLiteral("Upper Limit"), 4000, 330, 1050);
    v.lineEdit(QStringLiteral("txtUpperLimit"), 5100, 300, 1200)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.textArea(QStringLiteral("txtRefRange"), 1500, 700, 7400, 750);

    v.setParentWidget(body());
    v.button(QStringLiteral("cmdEdit"), QStringLiteral("&Edit"), 4700, 7780);
    v.button(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), 5850, 7780);
    v.button(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), 7000, 7780);
    v.button(QStringLiteral("cmdSave"), QStringLiteral("&Save"), 8150, 7780);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [&engine] { engine.press(QStringLiteral("cmdCancel")); });
    finish();
}
