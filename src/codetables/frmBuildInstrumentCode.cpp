#include "frmBuildInstrumentCode.h"

frmBuildInstrumentCode::frmBuildInstrumentCode(InstrumentCodeTable &engine, QWidget *parent)
    : CodeTableWindow(engine, 4755, 5100, parent)
{
    setObjectName(QStringLiteral("frmBuildInstrumentCode"));
    CodeTableView &v = view();
    v.grid(60, 660, 4515, 1920);
    v.hint(QStringLiteral("Click on the list above to select an instrument code for EDIT or DELETE."), 60, 2640, 4515,
           480);
    v.label(QStringLiteral("Code"), 120, 3230, 1100);
    v.lineEdit(QStringLiteral("txtCode"), 1300, 3200, 1500);
    v.label(QStringLiteral("Instrument"), 120, 3590, 1100);
    v.comboBox(QStringLiteral("cboInstrument"), false, 1300, 3560, 3200);
    v.button(QStringLiteral("cmdNew"), QStringLiteral("Add &New"), 120, 4050);
    v.button(QStringLiteral("cmdEdit"), QStringLiteral("&Edit"), 1240, 4050);
    v.button(QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), 2360, 4050);
    v.button(QStringLiteral("cmdSave"), QStringLiteral("&Save"), 3480, 4050);
    finish();
}
