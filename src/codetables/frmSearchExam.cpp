#include "frmSearchExam.h"

frmSearchExam::frmSearchExam(ExamSearch &engine, QWidget *parent)
    : CodeTableDialog(engine, QStringLiteral("Double-click on the list below to select examination."), parent)
{
    setObjectName(QStringLiteral("frmSearchExam"));
    connect(this, &CodeTableDialog::picked, &engine, &ExamSearch::pickSelected);
}

void frmSearchExam::run()
{
    ExamSearch engine;
    engine.boxes = messageBoxes();
    frmSearchExam dialog(engine);
    engine.activate();
    if (!engine.closed())
        dialog.exec();
}
