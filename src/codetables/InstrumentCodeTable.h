#pragma once
// frmBuildInstrumentCode's engine, "Build Instrument Code": the codes under which the
// instruments are known (Laboratory..tbLabInstrumentCode), each tied to one instrument.

#include "CodeTableEngine.h"

class InstrumentCodeTable : public CodeTableEngine {
    Q_OBJECT
public:
    enum Mode { New, Edit };
    static const QString kCodesSql;

    explicit InstrumentCodeTable(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    QString currentCode() const { return m_code; }
    QString previousCode() const { return m_previousCode; }

    static QString insertSql(const QString &code, qint64 instrumentId);
    static QString updateSql(const QString &code, const QString &previousCode);
    static QString deleteSql(const QString &code);

protected:
    void onLoad() override;
    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void fillInstruments();
    void fillGrid(bool quiet = false);
    void closeEntries();
    void save();
    void remove();

    Mode m_mode = New;
    // The selected line's code and instrument: the row an edit renames.
    QString m_code, m_instrumentName;
    qint64 m_instrumentId = 0;
    QString m_previousCode, m_previousInstrumentName;
    QList<qint64> m_instrumentIds; // entry k of the list (from 1) stands for m_instrumentIds[k - 1]
    QStringList m_instrumentNames;
    QList<qint64> m_lineIds;       // per grid line
};
