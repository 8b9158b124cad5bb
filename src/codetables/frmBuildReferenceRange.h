#pragma once
// "Build Reference Range": a view over ReferenceRanges.

#include "CodeTableWindow.h"
#include "ReferenceRanges.h"

class frmBuildReferenceRange : public CodeTableWindow {
    Q_OBJECT
public:
    explicit frmBuildReferenceRange(ReferenceRanges &engine, QWidget *parent = nullptr);
};
