/*
 * Lays out the "Build Instrument Code" window over an InstrumentCodeTable. It has the list with
 * its edit/delete hint, a code box, an instrument combo box and the Add New, Edit, Delete and Save
 * buttons, then finishes the layout.
 */
#include "frmBuildInstrumentCode.h"

frmBuildInstrumentCode::frmBuildInstrumentCode(InstrumentCodeTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 5100, parent)
{
    setObjectName(QStringLiteral("frmBuildInstrumentCode"));
    CodeTableView &v = view();
    listRows(1920, QStringLiteral("Click on the list above to select an instrument code for EDIT or DELETE."), 480);
    v.label(QStringLiteral("Code"), 120, 3230, 1100);
    v.lineEdit(QStringLiteral("txtCode"), 1300, 3200, 1500);
    v.label(QStringLiteral("Instrument"), 120, 3590, 1100);
    v.comboBox(QStringLiteral("cboInstrument"), false, 1300, 3560, 3200);
    buttonRow(120, 4050, {{"cmdNew", "Add &New"}, {"cmdEdit", "&Edit"}, {"cmdDelete", "&Delete"}, {"cmdSave", "&Save"}});
    finish();
}
