/*
 * Keeps a list of workstations with their socket port, active flag and section. The grid is read
 * with kGridSql, a line is shown in the entries by showEntry, and save and remove build insert,
 * update and delete statements from the entries and the names held from the shown line. m_name and
 * m_socket hold the shown line's workstation, and m_previousName holds the name an update matches,
 * so showEntry must run for the line that Edit or Delete acts on. m_sectionIds keeps each listed
 * section's id at its list position minus one.
 */
#include "WorkstationTable.h"

#include "Database.h"

namespace {
const QString kName = QStringLiteral("txtWorkstation");
const QString kSocket = QStringLiteral("txtSocket");
const QString kActive = QStringLiteral("chkActive");
const QString kSection = QStringLiteral("cboSection");
const QStringList kEntries{kName, kSocket, kActive, kSection};
} // namespace

// Rows without a computer name or socket are left out of the grid.
const QString WorkstationTable::kGridSql = QStringLiteral(
    "SELECT * FROM Build_File..tbVeVodZAZWorkstation  WHERE ISNULL(ComputerName,'') <> '' and "
    "ISNULL(SocketNum,'') <> '' ORDER BY ComputerName ");
const QString WorkstationTable::kSectionsSql = QStringLiteral(
    "SELECT LabsectionID, LabSection, isnull(Barcoded,0) as Barcoded FROM Build_File..tbVeVodSection WITH (nolock) "
    "ORDER BY LabSection ");

WorkstationTable::WorkstationTable(QObject *parent)
    : EntryTable(QStringLiteral("Build Workstation"), QStringLiteral("cmdEdit"), kEntries, {}, parent)
{
    CodeTableControl name;
    name.maxLength = 30;
    addControl(kName, name);
    CodeTableControl socket;
    socket.maxLength = 10;
    addControl(kSocket, socket);
    addControl(kActive);
    addControl(kSection);
    addCommands();
    setGrid(QStringLiteral("fgdWorkstation"),
            {{QString(), 90}, {QStringLiteral("Section"), 750}, {QStringLiteral("Workstation"), 1750},
             {QStringLiteral("Socket Port"), 1100}, {QStringLiteral("Active"), 650}});
    clearEntries();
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
    // The row is found by its former computer name alone.
    return QStringLiteral("UPDATE Build_File..tbVeVodZAZWorkstation  SET ComputerName =") + sqlStr(name)
           + QStringLiteral(",  SocketNum = ") + sqlStr(socket) + QStringLiteral(", Active =") + sqlStr(active)
           + QStringLiteral(", SectionID =") + sqlStr(section) + QStringLiteral(" WHERE ComputerName =  ")
           + sqlStr(previousName);
}

QString WorkstationTable::deleteSql(const QString &name, const QString &socket)
{
    // The row is found by name and socket together.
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

void WorkstationTable::fillGrid(bool quiet)
{
    QList<QStringList> lines;
    if (const auto rs = read(kGridSql, title(), quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            const QString active = rs->text(i, QStringLiteral("Active")).trimmed();
            // Grid columns are 1 section id, 2 name, 3 socket and 4 active. An Active of "0" shows
            // NO, and any other value, including empty, shows YES.
            lines << line({rs->text(i, QStringLiteral("SectionID")), rs->text(i, QStringLiteral("ComputerName")),
                           rs->text(i, QStringLiteral("SocketNum")),
                           active == u"0" ? QStringLiteral("NO") : QStringLiteral("YES")});
        }
    }
    setLines(lines);
}

void WorkstationTable::fillListsOnActivation()
{
    // Item 0 is blank, so m_sectionIds[i] belongs to item i + 1.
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

bool WorkstationTable::showEntry(int line)
{
    // A line with an empty name cell, such as a blank last line, changes nothing and returns
    // false.
    if (cell(line, 2).isEmpty())
        return false;
    // The name shown before becomes the previous name.
    m_previousName = m_name;
    m_name = cell(line, 2).trimmed();
    m_socket = cell(line, 3).trimmed();
    setText(kName, m_name);
    setText(kSocket, m_socket);
    setChecked(kActive, cell(line, 4).toUpper() == u"YES");
    // For example, ids ["3", "7"] with a cell of "7" give index 2. An unknown id gives the blank
    // entry.
    const int at = int(m_sectionIds.indexOf(cell(line, 1).trimmed()));
    setIndex(kSection, at < 0 ? 0 : at + 1);
    return true;
}

void WorkstationTable::save()
{
    const QString caption = m_mode == New ? QStringLiteral("Save Workstation") : QStringLiteral("Update Workstation");
    const QString name = text(kName).trimmed();
    const QString socket = text(kSocket).trimmed();
    const int section = index(kSection);
    // Section 0 is the blank entry; the upper bound keeps m_sectionIds[section - 1] in range.
    if (name.isEmpty() || socket.isEmpty() || section <= 0 || section > m_sectionIds.size()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Fill-up all textboxes before saving!"), caption);
        requestFocus(kName);
        return;
    }
    // The socket is the port the link listens on or connects to.
    bool digits = socket.size() <= 5;
    for (QChar c : socket)
        digits = digits && c >= u'0' && c <= u'9';
    if (const int port = digits ? socket.toInt() : 0; port < 1 || port > 65535) {
        showBox(BoxIcon::Exclamation,
                QStringLiteral("Socket must be a port number from 1 to 65535, not \"") + socket
                    + QStringLiteral("\". Nothing was stored."),
                caption);
        requestFocus(kSocket);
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
    // The section id is taken at section - 1 because of the blank item.
    const QString sectionId = m_sectionIds[section - 1];
    const bool ok = execute(m_mode == New ? insertSql(name, socket, active, sectionId)
                                          : updateSql(name, socket, active, sectionId, m_previousName),
                            caption);
    listAgain(ok);
    // A success message is shown only for a new workstation.
    if (ok && m_mode == New)
        showBox(BoxIcon::Information,
                QStringLiteral("Workstation [") + name + QStringLiteral(" - ") + socket
                    + QStringLiteral("] has been saved and added to list successfully!"),
                caption);
}

void WorkstationTable::remove()
{
    // Uses the name and socket held from the last shown line, not the entry boxes.
    const QString which = m_name + QStringLiteral(" - ") + m_socket;
    removeEntry(QStringLiteral("Delete Workstation [") + which + QStringLiteral("]?"), deleteSql(m_name, m_socket),
                QStringLiteral("Delete Workstation"),
                QStringLiteral("LIS Workstation [") + which + QStringLiteral("] has been deleted successfully!"));
}

KeyResult WorkstationTable::onKey(const QString &name, QChar c)
{
    if (name == kSocket) {
        if (c == QChar(13))
            return moveOn();
        // The socket box takes digits only.
        return numberKey(c);
    }
    if (name == kName)
        return c == QChar(13) ? moveOn() : upperCase(c);
    if (name == kActive && c == QChar(13)) {
        // Enter on the check box toggles it.
        setChecked(kActive, !checked(kActive));
        return drop();
    }
    if (name == gridName() && c == QChar(13))
        return moveOn(2);
    return pass();
}
