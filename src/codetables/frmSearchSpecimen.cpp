/*
 * Builds the specimen pick dialog over a SpecimenSearch with its double-click hint; run hands the
 * work to the shared runSearch template.
 */
#include "frmSearchSpecimen.h"

frmSearchSpecimen::frmSearchSpecimen(SpecimenSearch &engine, QWidget *parent)
    : CodeTableDialog(engine, QStringLiteral("Double-click on the list below to select specimen."), parent)
{
    setObjectName(QStringLiteral("frmSearchSpecimen"));
}

void frmSearchSpecimen::run()
{
    runSearch<frmSearchSpecimen, SpecimenSearch>();
}
