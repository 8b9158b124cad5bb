#pragma once
// frmBuildInstrument's engine, "Build Instrument": the laboratory instruments by name
// (Laboratory..tbLabInstrument). Ids are the database's, held as 64-bit integers.

#include "CodeTableEngine.h"

class InstrumentTable : public CodeTableEngine {
    Q_OBJECT
public:
    enum Mode { New, Rename };
    static const QString kInstrumentsSql; // also the instrument lists of the other windows

    explicit InstrumentTable(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    qint64 selectedId() const { return m_id; }
    QString oldName() const { return m_oldName; }

    static QString insertSql(const QString &name);
    static QString renameSql(const QString &name, qint64 id);
    static QString deleteSql(qint64 id, const QString &name);

protected:
    void onLoad() override;
    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void fillGrid(bool quiet = false);
    void closeEntry();
    void save();
    void remove();

    Mode m_mode = New;
    QList<qint64> m_ids;   // grid line i stands for entry i
    QStringList m_names;
    int m_index = -1;      // the selected instrument
    QString m_oldName;
    qint64 m_id = 0;
};
