#pragma once
// frmBuildExaminations' engine, "Build Examination": the examinations mapped to the code an
// instrument (LIS) knows them by (Laboratory..tbLabInstrumentExams), listed per instrument id.
// New mappings come from the "Examinations" search dialog.

#include "CodeTableEngine.h"

class ExaminationMapping : public CodeTableEngine {
    Q_OBJECT
public:
    static const QString kInstrumentIdsSql;

    explicit ExaminationMapping(QObject *parent = nullptr);


    static QString mappingsSql(const QString &instrumentId);
    static QString saveSql(const QString &code, const QString &lisId, bool profile, bool active,
                           const QString &instrumentId);

protected:
    void onLoad() override;
    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    void onChosen(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;
    void onFocusIn(const QString &name) override;
    void onDropDown(const QString &name) override;

private:
    void fillGrid(const QString &instrumentId, bool quiet = false);
    void fillInstrumentIds();
    void setEditable(bool on);
    void openEntries(); // for an edit of the selected mapping or a new one from a pick
    void search();
    void save();
};
