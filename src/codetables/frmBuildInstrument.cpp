/*
 * Lays out the "Build Instrument" window over an InstrumentTable: the list with its rename/delete
 * hint, one instrument-name box and the Add New, Rename, Delete and Save buttons, then finishes
 * the layout.
 */
#include "frmBuildInstrument.h"

frmBuildInstrument::frmBuildInstrument(InstrumentTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 4680, parent)
{
    setObjectName(QStringLiteral("frmBuildInstrument"));
    CodeTableView &v = view();
    listRows(1820, QStringLiteral("Click on the list above to select an instrument for RENAME or DELETE."), 480);
    v.label(QStringLiteral("Instrument Name"), 120, 3130, 1700);
    v.lineEdit(QStringLiteral("txtInstrument"), 1850, 3100, 2650);
    buttonRow(120, 3650, {{"cmdNew", "Add &New"}, {"cmdRename", "&Rename"}, {"cmdDelete", "&Delete"}, {"cmdSave", "&Save"}});
    finish();
}
