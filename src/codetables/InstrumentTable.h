#pragma once
// frmBuildInstrument's engine, "Build Instrument": the laboratory instruments by name
// (Laboratory..tbLabInstrument). Ids are the database's, held as 64-bit integers. Its edit
// command is cmdRename.

#include "EntryTable.h"

class InstrumentTable : public EntryTable {
    Q_OBJECT
public:
    explicit InstrumentTable(QObject *parent = nullptr);

    qint64 selectedId() const { return m_id; }
    QString oldName() const { return m_oldName; }

    static QString insertSql(const QString &name);
    static QString renameSql(const QString &name, qint64 id);
    static QString deleteSql(qint64 id, const QString &name);

protected:
    void onLoad() override;
    void fillGrid(bool quiet = false) override;
    bool showEntry(int line) override;
    void clearEntries() override;
    void save() override;
    void remove() override;

private:
    QList<qint64> m_ids;   // grid line i stands for entry i
    QStringList m_names;
    int m_index = -1;      // the selected instrument
    QString m_oldName;
    qint64 m_id = 0;
};
