/*
 * Keeps the laboratory instruments by name on top of EntryTable's flow. The grid is read through
 * readInstruments, with ids and names kept in parallel lists, and a clicked line becomes the
 * selected id and old name. Save inserts a new name or renames the selected id; Delete calls the
 * build procedure with that id and name. cmdRename is the edit command, and the single name box
 * opens on an edit too.
 */
#include "InstrumentTable.h"

#include "Database.h"

namespace {
const QString kBox = QStringLiteral("txtInstrument");
} // namespace

InstrumentTable::InstrumentTable(QObject *parent)
    : EntryTable(QStringLiteral("Build Instrument"), QStringLiteral("cmdRename"), {kBox}, {}, parent)
{
    CodeTableControl box;
    box.maxLength = 30;
    box.enabled = false;
    // Names are held to 30 characters; the box starts closed until New or cmdRename opens it.
    addControl(kBox, box);
    addCommands();
    setGrid(QStringLiteral("flxGrdInstrument"), {{QString(), 90}, {QStringLiteral("Instrument Name"), 4250}});
}

QString InstrumentTable::insertSql(const QString &name)
{
    return QStringLiteral("INSERT INTO Laboratory..tbLabInstrument (InstrumentName)         VALUES (") + sqlStr(name)
           + u')';
}

QString InstrumentTable::renameSql(const QString &name, qint64 id)
{
    // Renames by id, so two instruments with the same name cannot both change.
    return QStringLiteral("UPDATE Laboratory..tbLabInstrument         SET InstrumentName =  ") + sqlStr(name)
           + QStringLiteral("         WHERE InstrumentID = ") + sqlInt(id) + u' ';
}

QString InstrumentTable::deleteSql(qint64 id, const QString &name)
{
    // Mode 2 of the build procedure, given the id and the name shown.
    return QStringLiteral("Laboratory..Lab_Barcode_BuildInstrument 2,") + sqlInt(id) + u','
           + sqlStr(name);
}

void InstrumentTable::onLoad()
{
    m_mode = New;
    m_index = -1;
    m_oldName.clear();
    m_id = 0;
    setText(kBox, QString());
    setEnabled(kBox, false);
    setEnabled(QStringLiteral("cmdNew"), true);
    fillGrid();
}

void InstrumentTable::fillGrid(bool quiet)
{
    const Instruments instruments = readInstruments(quiet);
    // Kept so that grid line i maps to m_ids[i] and m_names[i].
    m_ids = instruments.ids;
    m_names = instruments.names;
    QList<QStringList> lines;
    for (const QString &name : std::as_const(m_names))
        lines << line({name});
    setLines(lines);
}

bool InstrumentTable::showEntry(int line)
{
    // False for a blank line or one past the kept ids, which makes EntryTable close the entries.
    if (cell(line, 1).isEmpty() || line >= m_ids.size())
        return false;
    m_index = line;
    m_oldName = m_names[line];
    m_id = m_ids[line];
    setText(kBox, m_oldName);
    return true;
}

void InstrumentTable::clearEntries()
{
    setText(kBox, QString());
}

void InstrumentTable::save()
{
    // m_mode was set by the New or cmdRename command that opened the box.
    const QString caption = m_mode == New ? QStringLiteral("Save Instrument") : QStringLiteral("Rename Instrument");
    const QString name = text(kBox); // as typed
    if (name.isEmpty()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Fill-up [Instrument Name] before saving!"), caption);
        requestFocus(kBox);
        return;
    }
    const QString question = m_mode == New
                                 ? QStringLiteral("Save new instrument [") + name + QStringLiteral("]?")
                                 : QStringLiteral("Rename instrument [") + m_oldName + QStringLiteral("] to [") + name
                                       + QStringLiteral("]?");
    if (!ask(question, caption))
        return;
    // A rename goes by m_id, the id of the line last shown.
    const bool ok = execute(m_mode == New ? insertSql(name) : renameSql(name, m_id), caption);
    listAgain(ok);
    if (!ok)
        return;
    if (m_mode == New)
        showBox(BoxIcon::Information, QStringLiteral("New instrument [") + name + QStringLiteral("] has been saved!"),
                caption);
    else
        showBox(BoxIcon::Information, QStringLiteral("Instrument has been renamed!"), caption);
}

void InstrumentTable::remove()
{
    // The question, the statement and the message all use the selected line's name and id;
    // removeEntry runs the statement only after a Yes.
    removeEntry(QStringLiteral("Are you sure you want to delete Instrument [") + m_oldName + QStringLiteral("]?"),
                deleteSql(m_id, m_oldName), QStringLiteral("Delete Instrument"),
                QStringLiteral("Instrument [") + m_oldName + QStringLiteral("] has been deleted!"));
}
