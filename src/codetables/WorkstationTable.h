#pragma once
// frmBuildWorkstation's engine, "Build Workstation": the laboratory workstations the links
// connect to (Build_File..tbVeVodZAZWorkstation), each with its computer name, socket port,
// active flag and laboratory section.

#include "CodeTableEngine.h"

class WorkstationTable : public CodeTableEngine {
    Q_OBJECT
public:
    enum Mode { New, Edit };
    static const QString kGridSql;
    static const QString kSectionsSql;

    explicit WorkstationTable(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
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
    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void fillGrid(bool quiet = false);
    void fillSections();
    void clearEntries();
    void save();
    void remove();

    Mode m_mode = New;
    QString m_name;
    QString m_socket;
    QString m_previousName;
    QStringList m_sectionIds; // entry k of the section list (from 1) stands for m_sectionIds[k - 1]
};
