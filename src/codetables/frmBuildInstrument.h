#pragma once
// "Build Instrument": a view over InstrumentTable.

#include "CodeTableWindow.h"
#include "InstrumentTable.h"

class frmBuildInstrument : public CodeTableWindow {
    Q_OBJECT
public:
    explicit frmBuildInstrument(InstrumentTable &engine, QWidget *parent = nullptr);
};
