#include "WorkstationTable.h"

#include "Database.h"
#include "Globals.h"

namespace {
const QString kName = QStringLiteral("txtWorkstation");
const QString kSocket = QStringLiteral("txtSocket");
const QString kActive = QStringLiteral("chkActive");
const QString kSection = QStringLiteral("cboSection");
const QStringList kEntries{kName, kSocket, kActive, kSection};
} // namespace

const QString WorkstationTable::kGridSql = QStringLiteral(
    "SELECT * FROM Build_File..tbVeVodZAZWorkstation  WHERE ISNULL(ComputerName,'') <> '' and "
    "ISNULL(SocketNum,'') <> '' ORDER BY ComputerName ");
const QString WorkstationTable::kSectionsSql = QStringLiteral(
    "SELECT LabsectionID, LabSection, isnull(Barcoded,0) as Barcoded FROM Build_File..tbVeVodSection WITH (nolock) "
    "ORDER BY LabSection ");

WorkstationTable::WorkstationTable(QObject *parent) : CodeTableEngine(QStringLiteral("Build Workstation"), parent)
{
    CodeTableControl name;
    name.maxLength = 30;
    addControl(kName, name);
    CodeTableControl socket;
    socket.maxLength = 10;
    addControl(kSocket, socket);
    addControl(kActive);
    addControl(kSection);
    for (const char *b : {"cmdNew", "cmdEdit", "cmdDelete", "cmdSave"})
        addControl(QLatin1String(b));
    setGrid(QStringLiteral("fgdWorkstation"),
            {{QString(), 90}, {QStringLiteral("Section"), 750}, {QStringLiteral("Workstation"), 1750},
             {QStringLiteral("Socket Port"), 1100}, {QStringLiteral("Active"), 650}});
    clearEntries();
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")}, false);
}

QString WorkstationTable::insertSql(const QString &name, const QString &socket, const QString &active,
                                    const QString &section)
{
    return QStringLiteral("INSERT INTO Build_File..tbVeVodZAZWorkstation (ComputerName, SocketNum, Active, SectionID) VALUES(")
           + sqlStr(name) + u',' + sqlStr(socket) + u',' + sqlStr(active) + u',' + sqlStr(section) + u')';
}

QString WorkstationTable::updateSql(const QString &name, const QString &socket, const QString &active,
                                    const QString &section, const QString &previousName)
{
    return QStringLiteral("UPDATE Build_File..tbVeVodZAZWorkstation  SET ComputerName =") + sqlStr(name)
           + QStringLiteral(",  SocketNum = ") + sqlStr(socket) + QStringLiteral(", Active =") + sqlStr(active)
           + QStringLiteral(", SectionID =") + sqlStr(section) + QStringLiteral(" WHERE ComputerName =  ")
           + sqlStr(previousName);
}

QString WorkstationTable::deleteSql(const QString &name, const QString &socket)
{
    return QStringLiteral("DELETE Build_File..tbVeVodZAZWorkstation WHERE ComputerName =  ") + sqlStr(name)
           + QStringLiteral(" and SocketNum = ") + sqlStr(socket);
}

void WorkstationTable::onLoad()
{
    m_mode = New;
    m_name.clear();
    m_socket.clear();
    m_previousName.clear();
    clearEntries();
    setEnabled(kEntries, false);
    setEnabled(QStringLiteral("cmdNew"), true);
    fillGrid();
}

void WorkstationTable::onActivate()
{
    closeImage.windowActivated();
    fillSections();
    applyLine(selectedLine());
    requestFocus(QStringLiteral("cmdNew"));
}

void WorkstationTable::fillGrid(bool quiet)
{
    QList<QStringList> lines;
    if (const auto rs = read(kGridSql, title(), quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            const QString active = rs->text(i, QStringLiteral("Active")).trimmed();
            lines << line({rs->text(i, QStringLiteral("SectionID")), rs->text(i, QStringLiteral("ComputerName")),
                           rs->text(i, QStringLiteral("SocketNum")),
                           active == u"0" ? QStringLiteral("NO") : QStringLiteral("YES")});
        }
    }
    setLines(lines);
}

void WorkstationTable::fillSections()
{
    QStringList items{QString()};
    m_sectionIds.clear();
    if (const auto rs = read(kSectionsSql, title())) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            items << rs->text(i, QStringLiteral("LabSection"));
            m_sectionIds << rs->text(i, QStringLiteral("LabsectionID")).trimmed();
        }
    }
    setItems(kSection, items, 0);
}

void WorkstationTable::clearEntries()
{
    setText(kName, QString());
    setText(kSocket, QString());
    setChecked(kActive, false);
    setIndex(kSection, 0);
}

void WorkstationTable::applyLine(int line)
{
    if (cell(line, 2).isEmpty()) {
        clearEntries();
        setEnabled(kEntries, false);
        setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")}, false);
        return;
    }
    m_previousName = m_name;
    m_name = cell(line, 2).trimmed();
    m_socket = cell(line, 3).trimmed();
    setText(kName, m_name);
    setText(kSocket, m_socket);
    setChecked(kActive, cell(line, 4).toUpper() == u"YES");
    const int at = int(m_sectionIds.indexOf(cell(line, 1).trimmed()));
    setIndex(kSection, at < 0 ? 0 : at + 1);
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete")}, true);
    setEnabled(QStringLiteral("cmdSave"), false);
    setEnabled(kEntries, false);
}

void WorkstationTable::onCommand(const QString &name)
{
    if (name == u"cmdNew") {
        m_mode = New;
        clearEntries();
        setEnabled(kEntries, true);
        setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete")}, false);
        setEnabled(QStringLiteral("cmdSave"), true);
        requestFocus(kName);
    } else if (name == u"cmdEdit") {
        m_mode = Edit;
        setEnabled(kEntries, true);
        setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete")}, false);
        setEnabled(QStringLiteral("cmdSave"), true);
        requestFocus(kName);
    } else if (name == u"cmdSave") {
        save();
    } else if (name == u"cmdDelete") {
        remove();
    }
}

void WorkstationTable::save()
{
    const QString caption = m_mode == New ? QStringLiteral("Save Workstation") : QStringLiteral("Update Workstation");
    const QString name = text(kName).trimmed();
    const QString socket = text(kSocket).trimmed();
    const int section = index(kSection);
    if (name.isEmpty() || socket.isEmpty() || section <= 0 || section > m_sectionIds.size()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Fill-up all textboxes before saving!"), caption);
        requestFocus(kName);
        return;
    }
    // A name and socket already listed would make two links to one port, and deleting one
    // row would delete both (the delete names the row by its name and socket).
    for (int line = 0; line + 1 < lines().size(); ++line) {
        const QString listed = cell(line, 2).trimmed();
        const bool replaced = m_mode == Edit && listed.compare(m_name, Qt::CaseInsensitive) == 0;
        if (!replaced && listed.compare(name, Qt::CaseInsensitive) == 0 && cell(line, 3).trimmed() == socket) {
            showBox(BoxIcon::Exclamation,
                    QStringLiteral("Workstation [") + name + QStringLiteral(" - ") + socket
                        + QStringLiteral("] is already in the list!"),
                    caption);
            requestFocus(kName);
            return;
        }
    }
    // The row an edit replaces is the one selected when Edit was pressed, also after a
    // refused attempt.
    m_previousName = m_name;
    m_name = name;
    m_socket = socket;
    const QString active = checked(kActive) ? QStringLiteral("1") : QStringLiteral("0");
    const QString sectionId = m_sectionIds[section - 1];
    const bool ok = execute(m_mode == New ? insertSql(name, socket, active, sectionId)
                                          : updateSql(name, socket, active, sectionId, m_previousName),
                            caption);
    fillGrid(!ok);
    clearEntries();
    setEnabled(kEntries, false);
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")}, false);
    if (ok && m_mode == New)
        showBox(BoxIcon::Information,
                QStringLiteral("Workstation [") + name + QStringLiteral(" - ") + socket
                    + QStringLiteral("] has been saved and added to list successfully!"),
                caption);
}

void WorkstationTable::remove()
{
    const QString caption = QStringLiteral("Delete Workstation");
    const QString which = m_name + QStringLiteral(" - ") + m_socket;
    if (!ask(QStringLiteral("Delete Workstation [") + which + QStringLiteral("]?"), caption))
        return;
    const bool ok = execute(deleteSql(m_name, m_socket), caption);
    fillGrid(!ok);
    clearEntries();
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdDelete"), QStringLiteral("cmdSave")}, false);
    if (ok)
        showBox(BoxIcon::Information,
                QStringLiteral("LIS Workstation [") + which + QStringLiteral("] has been deleted successfully!"), caption);
}

KeyResult WorkstationTable::onKey(const QString &name, QChar c)
{
    if (name == kSocket) {
        if (c == QChar(13))
            return moveOn();
        if (c.isDigit() && c.unicode() < 128)
            return pass();
        if (c == QChar(8) || c == QChar(127))
            return pass();
        showBox(BoxIcon::None, QStringLiteral("Numbers only"), kProgramTitle);
        return drop();
    }
    if (name == kName)
        return c == QChar(13) ? moveOn() : upperCase(c);
    if (name == kActive && c == QChar(13)) {
        setChecked(kActive, !checked(kActive));
        return drop();
    }
    if (name == gridName() && c == QChar(13))
        return moveOn(2);
    return pass();
}
