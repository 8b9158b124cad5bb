#include "InstrumentTable.h"

#include "Database.h"

namespace {
const QString kBox = QStringLiteral("txtInstrument");
const QStringList kButtons{QStringLiteral("cmdRename"), QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")};
} // namespace

const QString InstrumentTable::kInstrumentsSql =
    QStringLiteral("SELECT *  FROM Laboratory..tbLabInstrument WITH (NOLOCK) ORDER BY InstrumentName ");

InstrumentTable::InstrumentTable(QObject *parent) : CodeTableEngine(QStringLiteral("Build Instrument"), parent)
{
    CodeTableControl box;
    box.maxLength = 30;
    box.enabled = false;
    addControl(kBox, box);
    addControl(QStringLiteral("cmdNew"));
    for (const QString &b : kButtons)
        addControl(b);
    setEnabled(kButtons, false);
    setGrid(QStringLiteral("flxGrdInstrument"), {{QString(), 90}, {QStringLiteral("Instrument Name"), 4250}});
}

QString InstrumentTable::insertSql(const QString &name)
{
    return QStringLiteral("INSERT INTO Laboratory..tbLabInstrument (InstrumentName)         VALUES (") + sqlStr(name)
           + u')';
}

QString InstrumentTable::renameSql(const QString &name, qint64 id)
{
    return QStringLiteral("UPDATE Laboratory..tbLabInstrument         SET InstrumentName =  ") + sqlStr(name)
           + QStringLiteral("         WHERE InstrumentID = ") + sqlInt(id) + u' ';
}

QString InstrumentTable::deleteSql(qint64 id, const QString &name)
{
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

void InstrumentTable::onActivate()
{
    closeImage.windowActivated();
    applyLine(selectedLine());
    requestFocus(QStringLiteral("cmdNew"));
}

void InstrumentTable::fillGrid(bool quiet)
{
    m_ids.clear();
    m_names.clear();
    QList<QStringList> lines;
    if (const auto rs = read(kInstrumentsSql, title(), quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            m_ids << rs->text(i, QStringLiteral("InstrumentId")).trimmed().toLongLong();
            m_names << rs->text(i, QStringLiteral("InstrumentName"));
            lines << line({m_names.last()});
        }
    }
    setLines(lines);
}

void InstrumentTable::applyLine(int line)
{
    if (cell(line, 1).isEmpty() || line >= m_ids.size()) {
        setText(kBox, QString());
        setEnabled(kButtons, false);
        setEnabled(kBox, false);
        return;
    }
    m_index = line;
    m_oldName = m_names[line];
    m_id = m_ids[line];
    setText(kBox, m_oldName);
    setEnabled({QStringLiteral("cmdRename"), QStringLiteral("cmdDelete")}, true);
    setEnabled(QStringLiteral("cmdSave"), false);
    setEnabled(kBox, false);
}

void InstrumentTable::closeEntry()
{
    setText(kBox, QString());
    setEnabled(kBox, false);
    setEnabled(kButtons, false);
}

void InstrumentTable::onCommand(const QString &name)
{
    if (name == u"cmdNew" || name == u"cmdRename") {
        m_mode = name == u"cmdNew" ? New : Rename;
        if (m_mode == New)
            setText(kBox, QString());
        setEnabled(kBox, true);
        setEnabled({QStringLiteral("cmdRename"), QStringLiteral("cmdDelete")}, false);
        setEnabled(QStringLiteral("cmdSave"), true);
        requestFocus(kBox);
    } else if (name == u"cmdSave") {
        save();
    } else if (name == u"cmdDelete") {
        remove();
    }
}

void InstrumentTable::save()
{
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
    const bool ok = execute(m_mode == New ? insertSql(name) : renameSql(name, m_id), caption);
    fillGrid(!ok);
    closeEntry();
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
    const QString caption = QStringLiteral("Delete Instrument");
    const QString name = m_oldName;
    if (!ask(QStringLiteral("Are you sure you want to delete Instrument [") + name + QStringLiteral("]?"), caption))
        return;
    const bool ok = execute(deleteSql(m_id, name), caption);
    fillGrid(!ok);
    closeEntry();
    if (ok)
        showBox(BoxIcon::Information, QStringLiteral("Instrument [") + name + QStringLiteral("] has been deleted!"),
                caption);
}

KeyResult InstrumentTable::onKey(const QString &name, QChar c)
{
    if ((name == kBox || name == gridName()) && c == QChar(13))
        return moveOn();
    return pass();
}
