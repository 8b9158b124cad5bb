#pragma once
// frmBuildReferenceRange's engine, "Build Reference Range": the reference ranges of the
// laboratory's examinations per instrument, numeric (limits) or text, with unit, specimen and
// an optional sex preference. Examinations come from the "Examinations" dialog (kind 1),
// specimens from the "Specimens" dialog; CheckGenderPreference decides whether a range may
// be saved. All storage goes through the laboratory database's procedures.

#include "CodeTableEngine.h"
#include "GenderPreference.h"

class ReferenceRanges : public CodeTableEngine {
    Q_OBJECT
public:
    enum Mode { New, Edit };
    static const QString kRangesSql;
    static constexpr Rgb kWhite{255, 255, 255};
    static constexpr Rgb kGrey{192, 192, 192};

    explicit ReferenceRanges(QObject *parent = nullptr);

    // Shows the "Specimens" dialog modally over CodeTableSearch::shared() (the
    // "Examinations" dialog is the base's runExamSearch).
    std::function<void()> runSpecimenSearch;

    Mode mode() const { return m_mode; }
    bool whiteLook() const { return m_white; }

    // One range as read, per grid line.
    struct Range {
        QString referenceId;
        qint64 instrumentId = 0;
        QString refRange, minVal, maxVal, sex, enableSex, specimenId, specimen, barcodeId;
    };
    const QList<Range> &ranges() const { return m_ranges; }

    struct SaveValues {
        int mode = 0; // 0 new, 1 edit of a numeric range, 2 edit of a text range
        qint64 instrumentId = 0;
        QString code, range, lower, upper, unit, sex, oldSex, enable, specimenId, barcodeId;
        qint64 oldInstrumentId = 0;
        QString referenceId;
    };
    static QString saveSql(const SaveValues &v);
    static QString deleteSql(qint64 instrumentId, const QString &code, const QString &sex, const QString &referenceId);

protected:
    void onLoad() override;
    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    void onEdited(const QString &name) override;
    void onTicked(const QString &name) override;
    void onChosen(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void fillGrid(bool quiet = false);
    void setLook(bool white);
    void openEntries();
    void emptyEntries();
    void setRangeType(int type); // 0 numeric, 1 text, -1 none
    void setSexEnabled(bool on);
    void searchExamination();
    void searchSpecimen();
    void save();
    void remove();
    void reset(bool quiet);
    QString sexLetter() const;

    Mode m_mode = New;
    bool m_white = false;
    QList<Range> m_ranges;
    QList<qint64> m_instrumentIds; // entry k of the list (from 1) stands for m_instrumentIds[k - 1]
};
