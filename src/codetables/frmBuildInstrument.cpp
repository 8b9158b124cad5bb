#include "frmBuildInstrument.h"

frmBuildInstrument::frmBuildInstrument(InstrumentTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 4680, parent)
{
    setObjectName(QStringLiteral("frmBuildInstrument"));
    CodeTableView &v = view();
    v.grid(60, 660, 4515, 2000);
    v.hint(QStringLiteral("Click on the list above to select an instrument for RENAME or DELETE."), 60, 2720, 4515, 300);
    v.label(QStringLiteral("Instrument Name"), 120, 3130, 1400);
    v.lineEdit(QStringLiteral("txtInstrument"), 1500, 3100, 3000);
    v.button(QStringLiteral("cmdNew"), QStringLiteral("Add &New"), 120, 3650);
    v.button(QStringLiteral("cmdRename"), QStringLiteral("&Rename"), 1240, 3650);
    v.button(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), 2360, 3650);
    v.button(QStringLiteral("cmdSave"), QStringLiteral("&Save"), 3480, 3650);
    finish();
}
