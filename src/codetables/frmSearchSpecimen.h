#pragma once
// "Specimens": a view over SpecimenSearch.

#include "CodeTableWindow.h"
#include "SearchDialogs.h"

class frmSearchSpecimen : public CodeTableDialog {
    Q_OBJECT
public:
    explicit frmSearchSpecimen(SpecimenSearch &engine, QWidget *parent = nullptr);

    // Runs the specimen search of CodeTableSearch::shared(); a search by number picks without
    // showing the list.
    static void run();
};
