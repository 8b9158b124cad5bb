#pragma once
// "Build Workstation": a view over WorkstationTable.

#include "CodeTableWindow.h"
#include "WorkstationTable.h"

class frmBuildWorkstation : public CodeTableWindow {
    Q_OBJECT
public:
    explicit frmBuildWorkstation(WorkstationTable &engine, QWidget *parent = nullptr);
};
