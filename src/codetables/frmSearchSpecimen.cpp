#include "frmSearchSpecimen.h"

frmSearchSpecimen::frmSearchSpecimen(SpecimenSearch &engine, QWidget *parent)
    : CodeTableDialog(engine, QStringLiteral("Double-click on the list below to select specimen."), parent)
{
    setObjectName(QStringLiteral("frmSearchSpecimen"));
    connect(this, &CodeTableDialog::picked, &engine, &SpecimenSearch::pickSelected);
}

void frmSearchSpecimen::run()
{
    SpecimenSearch engine;
    engine.boxes = messageBoxes();
    frmSearchSpecimen dialog(engine);
    engine.activate();
    if (!engine.closed())
        dialog.exec();
}
