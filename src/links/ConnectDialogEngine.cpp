/*
 * Builds the connect dialog's check-box list from the workstation query and keeps "Check All" and
 * the Connect state in step with the ticks. load() fills the list, and every tick change passes
 * through itemsChanged(), which recounts the ticks and emits changed(). confirm() sets
 * gblConnectRequested and returns one "Y" or "N" per item, in list order.
 */
#include "ConnectDialogEngine.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"
#include "WorkstationLinks.h"

ConnectDialogEngine::ConnectDialogEngine(QObject *parent)
    : QObject(parent)
{
}

void ConnectDialogEngine::load()
{
    gblConnectRequested = false;
    m_items.clear();
    try {
        const Recordset rs = sessionConnection().open(WorkstationLinks::kWorkstationsSql);
        for (int r = 0; r < rs.recordCount(); ++r)
            m_items.append({rs.text(r, QStringLiteral("SocketNum")) + QStringLiteral(" [")
                                + rs.text(r, QStringLiteral("SectionID")) + u'-'
                                + rs.text(r, QStringLiteral("ComputerName")) + u']',
                            false});
    } catch (const DbError &e) {
        ReportServerError(e.description());
        DisplayAndLogError(e.description());
    }
    gblWorkstationsFound = !m_items.isEmpty();
    // Reset so that setCheckAll(true) starts from a known state; with an empty list, Check All
    // stays ticked and Connect stays disabled, since no tick is counted.
    m_checkAll = false;
    setCheckAll(true);
    if (gblAutoStart && !m_items.isEmpty() && !m_items[0].checked)
        setItemChecked(0, true);
    emit changed();
}

void ConnectDialogEngine::setCheckAll(bool on)
{
    m_checkAll = on;
    for (Item &item : m_items)
        item.checked = on;
    itemsChanged(false);
}

void ConnectDialogEngine::setItemChecked(int row, bool on)
{
    if (row < 0 || row >= m_items.size())
        return;
    // Only a tick going from set to cleared clears Check All: with three items ticked, clearing
    // row 1 turns Check All off while Connect stays enabled with two ticks.
    const bool cleared = m_items[row].checked && !on;
    m_items[row].checked = on;
    itemsChanged(cleared);
}

void ConnectDialogEngine::itemsChanged(bool justCleared)
{
    int ticked = 0;
    for (const Item &item : m_items)
        ticked += item.checked ? 1 : 0;
    if (justCleared)
        m_checkAll = false; // the other items stay as they are
    // Ticking the last cleared item turns Check All back on.
    if (!m_items.isEmpty() && ticked == m_items.size())
        m_checkAll = true;
    m_connectEnabled = ticked > 0;
    emit changed();
}

QStringList ConnectDialogEngine::choices() const
{
    QStringList list;
    for (const Item &item : m_items)
        list << (item.checked ? QStringLiteral("Y") : QStringLiteral("N"));
    return list;
}

QStringList ConnectDialogEngine::confirm()
{
    gblConnectRequested = true;
    return choices();
}
