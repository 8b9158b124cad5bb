#pragma once
// "Build Instrument Code": a view over InstrumentCodeTable.

#include "CodeTableWindow.h"
#include "InstrumentCodeTable.h"

class frmBuildInstrumentCode : public CodeTableWindow {
    Q_OBJECT
public:
    explicit frmBuildInstrumentCode(InstrumentCodeTable &engine, QWidget *parent = nullptr);
};
