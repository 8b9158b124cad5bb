#pragma once
// frmBuildWorkstation's engine, "Build Workstation": the laboratory workstations the links
// connect to (Build_File..tbVeVodZAZWorkstation), each with its computer name, socket port,
// active flag and laboratory section.

#include "EntryTable.h"

class WorkstationTable : public EntryTable {
    Q_OBJECT
public:
    static const QString kGridSql;
    static const QString kSectionsSql;

    explicit WorkstationTable(QObject *parent = nullptr);

    QString currentName() const { return m_name; }
    QString currentSocket() const { return m_socket; }
    QString previousName() const { return m_previousName; }

    // The statements of a save and a delete, with every value quoted.
    static QString insertSql(const QString &name, const QString &socket, const QString &active, const QString &section);
    static QString updateSql(const QString &name, const QString &socket, const QString &active, const QString &section,
                             const QString &previousName);
    static QString deleteSql(const QString &name, const QString &socket);

protected:
    void onLoad() override;
    KeyResult onKey(const QString &name, QChar c) override;
    void fillGrid(bool quiet = false) override;
    bool showEntry(int line) override;
    void clearEntries() override;
    void fillListsOnActivation() override; // the sections
    void save() override;
    void remove() override;

private:
    QString m_name;
    QString m_socket;
    QString m_previousName;
    QStringList m_sectionIds; // entry k of the section list (from 1) stands for m_sectionIds[k - 1]
};
