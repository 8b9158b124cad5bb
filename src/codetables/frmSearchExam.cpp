/*
 * Builds the examination pick dialog over an ExamSearch with its double-click hint; run hands the
 * work to the shared runSearch template.
 */
#include "frmSearchExam.h"

frmSearchExam::frmSearchExam(ExamSearch &engine, QWidget *parent)
    : CodeTableDialog(engine, QStringLiteral("Double-click on the list below to select examination."), parent)
{
    setObjectName(QStringLiteral("frmSearchExam"));
}

void frmSearchExam::run()
{
    runSearch<frmSearchExam, ExamSearch>();
}
