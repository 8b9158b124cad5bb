/*
 * Keeps the codes under which instruments are known, each row a code tied to one instrument. On
 * top of EntryTable's flow, it reads the rows into the grid with a parallel list of instrument ids
 * and shows a clicked line as a code and an instrument-list entry. Save either inserts a new code
 * with its chosen instrument or renames the selected code and keeps its instrument. The selected
 * line's code and instrument, held in members, are what an edit renames and a delete removes.
 */
#include "InstrumentCodeTable.h"

#include "Database.h"

namespace {
const QString kCode = QStringLiteral("txtCode");
const QString kInstrument = QStringLiteral("cboInstrument");
} // namespace

const QString InstrumentCodeTable::kCodesSql = QStringLiteral("select * from Laboratory..tbLabInstrumentCode   ");

// Both controls are entries and the instrument list is kept on edit, so an edit opens the code box
// alone.
InstrumentCodeTable::InstrumentCodeTable(QObject *parent)
    : EntryTable(QStringLiteral("Build Instrument Code"), QStringLiteral("cmdEdit"), {kCode, kInstrument},
                 {kInstrument}, parent)
{
    CodeTableControl off;
    off.enabled = false;
    // Added before addCommands, so the commands follow the entries.
    addControl(kCode, off);
    addControl(kInstrument, off);
    addCommands();
    setGrid(QStringLiteral("flxGrdInstrument"),
            {{QString(), 90}, {QStringLiteral("Code"), 800}, {QStringLiteral("Instrument"), 3450}});
}

QString InstrumentCodeTable::insertSql(const QString &code, qint64 instrumentId)
{
    return QStringLiteral("INSERT INTO Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES (") + sqlStr(code)
           + u',' + sqlInt(instrumentId) + u')';
}

QString InstrumentCodeTable::updateSql(const QString &code, const QString &previousCode)
{
    // The row is found by its old code, so every row holding that code takes the new one.
    return QStringLiteral("UPDATE Laboratory..tbLabInstrumentCode SET Code =  ") + sqlStr(code)
           + QStringLiteral("  WHERE Code =  ") + sqlStr(previousCode);
}

QString InstrumentCodeTable::deleteSql(const QString &code)
{
    return QStringLiteral("DELETE Laboratory..tbLabInstrumentCode WHERE Code = ") + sqlStr(code);
}

void InstrumentCodeTable::onLoad()
{
    m_mode = New;
    m_code.clear();
    m_instrumentName.clear();
    m_instrumentId = 0;
    m_previousCode.clear();
    m_previousInstrumentName.clear();
    setEnabled(QStringLiteral("cmdNew"), true);
    // The kept list maps an instrument-list entry back to an id and a name in showEntry and save.
    m_instruments = fillInstrumentList(kInstrument);
    fillGrid();
}

void InstrumentCodeTable::fillGrid(bool quiet)
{
    m_lineIds.clear();
    QList<QStringList> lines;
    if (const auto rs = read(kCodesSql, title(), quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            // m_lineIds runs parallel to the grid lines; an id that is not a number becomes 0.
            m_lineIds << rs->text(i, QStringLiteral("InstrumentID")).trimmed().toLongLong();
            lines << line({rs->text(i, QStringLiteral("Code")), rs->text(i, QStringLiteral("InstrumentName"))});
        }
    }
    setLines(lines);
}

void InstrumentCodeTable::clearEntries()
{
    setText(kCode, QString());
    setIndex(kInstrument, 0);
}

bool InstrumentCodeTable::showEntry(int line)
{
    // False for a line without a code or past the id list, which makes EntryTable close the
    // entries.
    if (cell(line, 1).isEmpty() || line >= m_lineIds.size())
        return false;
    // The line shown before becomes the previous one.
    m_previousCode = m_code;
    m_previousInstrumentName = m_instrumentName;
    m_code = cell(line, 1);
    m_instrumentName = cell(line, 2);
    m_instrumentId = m_lineIds[line];
    setText(kCode, m_code);
    const int at = int(m_instruments.ids.indexOf(m_instrumentId));
    // Entry 0 stands for no instrument: an id found at position 2 selects entry 3, and an unknown
    // id falls back to entry 0.
    setIndex(kInstrument, at < 0 ? 0 : at + 1);
    return true;
}

void InstrumentCodeTable::save()
{
    const bool isNew = m_mode == New;
    const QString code = text(kCode).trimmed();
    const int entry = index(kInstrument);
    // An edit keeps the row's instrument: only a new code needs one chosen.
    const bool chosen = entry > 0 && entry <= m_instruments.ids.size();
    if (code.isEmpty() || (isNew && !chosen)) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Fill-up entries before saving!"),
                isNew ? QStringLiteral("Save Instrument") : QStringLiteral("Edit Instrument"));
        requestFocus(kCode);
        return;
    }
    // Entry k maps back to position k - 1 of the kept lists; an edit takes the selected line's
    // instrument instead.
    const QString instrumentName = isNew ? m_instruments.names[entry - 1] : m_instrumentName;
    const qint64 instrumentId = isNew ? m_instruments.ids[entry - 1] : m_instrumentId;
    // In an edit the code replaced is the selected line's, however often Save is tried.
    const QString fromCode = m_code;
    const QString fromInstrument = m_instrumentName;
    const QString caption = isNew ? QStringLiteral("Save Instrument Code") : QStringLiteral("Edit Instrument Code");
    const QString question = isNew ? QStringLiteral("Save new instrument code [") + code + u'-' + instrumentName
                                         + QStringLiteral("]?")
                                   : QStringLiteral("Edit instrument code [") + fromCode + u'-' + fromInstrument
                                         + QStringLiteral("] to [") + code + u'-' + instrumentName
                                         + QStringLiteral("]?");
    if (!ask(question, caption))
        return;
    const QString boxCaption = isNew ? QStringLiteral("Save Instrument") : QStringLiteral("Rename Instrument");
    const bool ok = execute(isNew ? insertSql(code, instrumentId) : updateSql(code, fromCode), boxCaption);
    // The held code, name and id take the saved values whether or not the statement went through,
    // and the code it replaced becomes the previous one.
    m_previousCode = fromCode;
    m_previousInstrumentName = fromInstrument;
    m_code = code;
    m_instrumentName = instrumentName;
    m_instrumentId = instrumentId;
    // listAgain reads the list quietly on failure and closes the entries in both cases.
    listAgain(ok);
    if (!ok)
        return;
    showBox(BoxIcon::Information,
            isNew ? QStringLiteral("New instrument [") + code + QStringLiteral("] has been saved!")
                  : QStringLiteral("Instrument has been renamed!"),
            boxCaption);
}

void InstrumentCodeTable::remove()
{
    // Deletes by the held code, that of the line last shown or saved.
    removeEntry(QStringLiteral("Are you sure you want to delete instrument code [") + m_code + u'-' + m_instrumentName
                    + QStringLiteral("]?"),
                deleteSql(m_code), QStringLiteral("Delete Instrument"),
                QStringLiteral("Instrument [") + m_code + QStringLiteral("] has been deleted!"));
}
