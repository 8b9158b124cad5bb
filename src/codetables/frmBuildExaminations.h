#pragma once
// "Build Examination": a view over ExaminationMapping. It closes only through its close image.

#include "CodeTableWindow.h"
#include "ExaminationMapping.h"

class frmBuildExaminations : public CodeTableWindow {
    Q_OBJECT
public:
    explicit frmBuildExaminations(ExaminationMapping &engine, QWidget *parent = nullptr);
};
