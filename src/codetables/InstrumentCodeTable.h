#pragma once
// frmBuildInstrumentCode's engine, "Build Instrument Code": the codes under which the
// instruments are known (Laboratory..tbLabInstrumentCode), each tied to one instrument. An
// edit renames the code and keeps the row's instrument.

#include "EntryTable.h"

class InstrumentCodeTable : public EntryTable {
    Q_OBJECT
public:
    static const QString kCodesSql;

    explicit InstrumentCodeTable(QObject *parent = nullptr);

    QString currentCode() const { return m_code; }
    QString previousCode() const { return m_previousCode; }

    static QString insertSql(const QString &code, qint64 instrumentId);
    static QString updateSql(const QString &code, const QString &previousCode);
    static QString deleteSql(const QString &code);

protected:
    void onLoad() override;
    void fillGrid(bool quiet = false) override;
    bool showEntry(int line) override;
    void clearEntries() override;
    void save() override;
    void remove() override;

private:
    // The selected line's code and instrument: the row an edit renames.
    QString m_code, m_instrumentName;
    qint64 m_instrumentId = 0;
    QString m_previousCode, m_previousInstrumentName;
    Instruments m_instruments;     // entry k of the list (from 1) stands for instrument k - 1
    QList<qint64> m_lineIds;       // per grid line
};
