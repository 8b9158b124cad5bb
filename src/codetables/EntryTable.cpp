/*
 * Runs the shared list-and-entries flow: only cmdNew starts open, a clicked line goes through
 * applyLine to the subclass's showEntry, and New or the edit command opens the entries and cmdSave
 * while closing the line commands. Save and Delete go to the subclass's save and remove, which end
 * in listAgain or removeEntry to read the list again and close every entry and command.
 */
#include "EntryTable.h"

EntryTable::EntryTable(QString title, QString editCommand, QStringList entries, QStringList keptOnEdit,
                       QObject *parent)
    : CodeTableEngine(std::move(title), parent), m_editCommand(std::move(editCommand)),
      m_entries(std::move(entries)), m_keptOnEdit(std::move(keptOnEdit))
{
}

void EntryTable::addCommands()
{
    addControl(QStringLiteral("cmdNew"));
    CodeTableControl off;
    off.enabled = false;
    for (const QString &b : commands())
        addControl(b, off);
}

void EntryTable::onActivate()
{
    closeImage.windowActivated();
    fillListsOnActivation();
    // Runs after the lists are refilled, so the selected line is shown against fresh items; a line
    // without an entry closes everything.
    applyLine(selectedLine());
    requestFocus(QStringLiteral("cmdNew"));
}

void EntryTable::closeEntries()
{
    clearEntries();
    setEnabled(m_entries, false);
    setEnabled(commands(), false);
}

void EntryTable::applyLine(int line)
{
    if (!showEntry(line)) {
        closeEntries();
        return;
    }
    setEnabled(lineCommands(), true);
    setEnabled(QStringLiteral("cmdSave"), false);
    setEnabled(m_entries, false);
}

void EntryTable::onCommand(const QString &name)
{
    if (name == u"cmdNew" || name == m_editCommand) {
        // m_mode holds until the next New or edit, and each subclass's save reads it to choose an
        // insert or an update.
        m_mode = name == u"cmdNew" ? New : Edit;
        if (m_mode == New)
            clearEntries();
        for (const QString &e : std::as_const(m_entries))
            setEnabled(e, m_mode == New || !m_keptOnEdit.contains(e));
        setEnabled(lineCommands(), false);
        setEnabled(QStringLiteral("cmdSave"), true);
        requestFocus(m_entries.first());
    } else if (name == u"cmdSave") {
        save();
    } else if (name == u"cmdDelete") {
        remove();
    }
}

KeyResult EntryTable::onKey(const QString &name, QChar c)
{
    if ((name == m_entries.first() || name == gridName()) && c == QChar(13))
        return moveOn();
    return pass();
}

void EntryTable::listAgain(bool ok)
{
    fillGrid(!ok);
    closeEntries();
}

void EntryTable::removeEntry(const QString &question, const QString &sql, const QString &caption, const QString &done)
{
    if (!ask(question, caption))
        return;
    const bool ok = execute(sql, caption);
    listAgain(ok);
    if (ok)
        showBox(BoxIcon::Information, done, caption);
}
