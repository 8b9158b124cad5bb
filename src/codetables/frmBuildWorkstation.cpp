#include "frmBuildWorkstation.h"

frmBuildWorkstation::frmBuildWorkstation(WorkstationTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 5460, parent)
{
    setObjectName(QStringLiteral("frmBuildWorkstation"));
    CodeTableView &v = view();
    v.grid(60, 660, 4515, 2120);
    v.hint(QStringLiteral("Click on the list above to select a workstation for EDIT or DELETE."), 60, 2840, 4515, 480);
    v.label(QStringLiteral("Workstation"), 120, 3450, 1100);
    v.lineEdit(QStringLiteral("txtWorkstation"), 1300, 3420, 3200);
    v.label(QStringLiteral("Socket"), 120, 3810, 1100);
    v.lineEdit(QStringLiteral("txtSocket"), 1300, 3780, 1500);
    v.checkBox(QStringLiteral("chkActive"), QStringLiteral("Active"), 3000, 3810, 1400);
    v.label(QStringLiteral("Section"), 120, 4170, 1100);
    v.comboBox(QStringLiteral("cboSection"), false, 1300, 4140, 3200);
    v.button(QStringLiteral("cmdNew"), QStringLiteral("Add &New"), 120, 4560);
    v.button(QStringLiteral("cmdEdit"), QStringLiteral("&Edit"), 1240, 4560);
    v.button(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), 2360, 4560);
    v.button(QStringLiteral("cmdSave"), QStringLiteral("&Save"), 3480, 4560);
    finish();
}
