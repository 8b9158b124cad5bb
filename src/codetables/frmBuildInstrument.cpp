#include "frmBuildInstrument.h"

frmBuildInstrument::frmBuildInstrument(InstrumentTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 4680, parent)
{
    setObjectName(QStringLiteral("frmBuildInstrument"));
    CodeTableView &v = view();
    v.grid(60, 660, 4515, 1820);
    v.hint(QStringLiteral("Click on the list above to select an instrument for RENAME or DELETE."), 60, 2540, 4515, 480);
    v.label(QStringLiteral("Instrument Name"), 120, 3130, 1700);
    v.lineEdit(QStringLiteral("txtInstrument"), 1850, 3100, 2650);
    v.button(QStringLiteral("cmdNew"), QStringLiteral("Add &New"), 120, 3650);
    v.button(QStringLiteral("cmdRename"), QStringLiteral("&Rename"), 1240, 3650);
    v.button(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), 2360, 3650);
    v.button(QStringLiteral("cmdSave"), QStringLiteral("&Save"), 3480, 3650);
    finish();
}
