/*
 * Lays out the "Build Workstation" window over a WorkstationTable. It has the list with its
 * edit/delete hint, the workstation name, socket, an Active box and a section combo box, then the
 * Add New, Edit, Delete and Save buttons, and finishes the layout.
 */
#include "frmBuildWorkstation.h"

frmBuildWorkstation::frmBuildWorkstation(WorkstationTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 5460, parent)
{
    setObjectName(QStringLiteral("frmBuildWorkstation"));
    CodeTableView &v = view();
    listRows(2120, QStringLiteral("Click on the list above to select a workstation for EDIT or DELETE."), 480);
    v.label(QStringLiteral("Workstation"), 120, 3450, 1100);
    v.lineEdit(QStringLiteral("txtWorkstation"), 1300, 3420, 3200);
    v.label(QStringLiteral("Socket"), 120, 3810, 1100);
    v.lineEdit(QStringLiteral("txtSocket"), 1300, 3780, 1500);
    v.checkBox(QStringLiteral("chkActive"), QStringLiteral("Active"), 3000, 3810, 1400);
    v.label(QStringLiteral("Section"), 120, 4170, 1100);
    v.comboBox(QStringLiteral("cboSection"), false, 1300, 4140, 3200);
    buttonRow(120, 4560, {{"cmdNew", "Add &New"}, {"cmdEdit", "&Edit"}, {"cmdDelete", "&Delete"}, {"cmdSave", "&Save"}});
    finish();
}
