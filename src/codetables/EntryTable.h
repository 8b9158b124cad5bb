#pragma once
// What the instrument, instrument-code and workstation engines share: a list of entries with
// the commands "Add &New", an edit command (cmdRename or cmdEdit), "&Delete" and "&Save", and
// entry controls that stay closed until New or the edit command opens them. A clicked line
// shows its entry in the closed controls; a save or a delete reads the list again and closes
// them. Each table says how its entries are read, shown, emptied, saved and deleted.

#include "CodeTableEngine.h"

class EntryTable : public CodeTableEngine {
    Q_OBJECT
public:
    enum Mode { New, Edit };

    Mode mode() const { return m_mode; }

protected:
    // entries: the entry controls, the first one taking the focus when they open; an edit
    // opens all of them but keptOnEdit.
    EntryTable(QString title, QString editCommand, QStringList entries, QStringList keptOnEdit = {},
               QObject *parent = nullptr);

    // cmdNew, then the edit command, cmdDelete and cmdSave closed: added after the entries.
    void addCommands();

    void onActivate() override;
    void applyLine(int line) override;
    void onCommand(const QString &name) override;
    // Enter in the first entry or on the list moves the focus on.
    KeyResult onKey(const QString &name, QChar c) override;

    // The table's own part: reading the list, showing a line's entry (false for a line
    // without one), emptying the entry controls, the lists read again on every activation.
    virtual void fillGrid(bool quiet = false) = 0;
    virtual bool showEntry(int line) = 0;
    virtual void clearEntries() = 0;
    virtual void fillListsOnActivation() {}
    virtual void save() = 0;
    virtual void remove() = 0;

    // After a save or a delete: the list read again (quietly when the statement failed: its
    // failure has been shown) and the entries emptied and closed.
    void listAgain(bool ok);
    // A delete after the operator's Yes to question; `done` is shown when it went through.
    void removeEntry(const QString &question, const QString &sql, const QString &caption, const QString &done);

    Mode m_mode = New;

private:
    void closeEntries();
    // The commands a shown line opens, and those with cmdSave.
    QStringList lineCommands() const { return {m_editCommand, QStringLiteral("cmdDelete")}; }
    QStringList commands() const { return {m_editCommand, QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")}; }

    QString m_editCommand;
    QStringList m_entries;
    QStringList m_keptOnEdit;
};
