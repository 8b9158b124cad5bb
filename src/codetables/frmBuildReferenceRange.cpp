/*
 * Lays out the "Build Reference Range" window over ReferenceRanges. It has the list and search
 * rows, a properties frame (code, exam, instrument, unit, sex, specimen) and a nested
 * reference-range frame with numeric or text type, limits and free text. An Edit, Delete, Cancel
 * and Save row follows, and Escape is wired to Cancel.
 */
#include "frmBuildReferenceRange.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QShortcut>

frmBuildReferenceRange::frmBuildReferenceRange(ReferenceRanges &engine, QWidget *parent)
    : CodeTableWindow(engine, 9555, 8700, parent)
{
    setObjectName(QStringLiteral("frmBuildReferenceRange"));
    CodeTableView &v = view();
    listRows(3000, QStringLiteral("Click on the list above to select EXAMINATION for EDITING."), 300);
    searchRow(4120);

    QGroupBox *properties = v.frame(QStringLiteral("fraProperties"), QString(), 60, 4550, 9315, 3150);
    // Widgets created after this call go into the properties frame, so their positions count from
    // the frame's corner rather than the window's.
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
    searchBox(v.lineEdit(QStringLiteral("txtSpecCode"), 5000, 1070, 1500));
    v.button(QStringLiteral("cmdSearchSpecimen"), QStringLiteral("..."), 6550, 1070, 450, 315);
    v.boxLabel(QStringLiteral("lblSpecimen"), 7050, 1070, 2150);

    QGroupBox *range = v.frame(QString(), QStringLiteral("REFERENCE RANGE"), 120, 1500, 9080, 1550);
    v.setParentWidget(range);
    // The two options share the base name with an index, so the numeric and text choices form one
    // group of range types.
    v.option(QStringLiteral("optRangeType(0)"), QStringLiteral("Numeric"), 150, 330, 1200);
    v.option(QStringLiteral("optRangeType(1)"), QStringLiteral("Text"), 150, 780, 1200);
    v.label(QStringLiteral("Lower Limit"), 1500, 330, 1050);
    v.lineEdit(QStringLiteral("txtLowerLimit"), 2600, 300, 1200)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.label(QStringLiteral("Upper Limit"), 4000, 330, 1050);
    v.lineEdit(QStringLiteral("txtUpperLimit"), 5100, 300, 1200)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.textArea(QStringLiteral("txtRefRange"), 1500, 700, 7400, 750);

    // The parent goes back to the window body before the button row; without this the buttons
    // would be created inside the range frame.
    v.setParentWidget(body());
    buttonRow(4700, 7780, {{"cmdEdit", "&Edit"}, {"cmdDelete", "&Delete"}, {"cmdCancel", "&Cancel"}, {"cmdSave", "&Save"}},
              1150);
    // Escape, while focus is in this window or its children, presses Cancel through the engine
    // just as the button does. The lambda holds the engine by reference, so the engine must
    // outlive this window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [&engine] { engine.press(QStringLiteral("cmdCancel")); });
    finish();
}
