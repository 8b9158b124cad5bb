#pragma once
// "Examinations": a view over ExamSearch.

#include "CodeTableWindow.h"
#include "SearchDialogs.h"

class frmSearchExam : public CodeTableDialog {
    Q_OBJECT
public:
    explicit frmSearchExam(ExamSearch &engine, QWidget *parent = nullptr);

    // Runs the search of CodeTableSearch::shared() and shows the dialog modally while it has
    // something to pick.
    static void run();
};
