#pragma once
// The connect dialog's engine: the active workstations as check-box items, "Check &All" and
// the enabled state of Connect; the choice it hands to the links. frmConnectWorkstation binds
// its list and buttons to it.

#include <QObject>
#include <QStringList>

class ConnectDialogEngine : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString text; // SocketNum, " [", SectionID, "-", ComputerName, "]"
        bool checked = false;
    };

    explicit ConnectDialogEngine(QObject *parent = nullptr);

    // Creation: gblConnectRequested False, the list from the workstation query (setting
    // gblWorkstationsFound), every item ticked, and with automatic start the first one too.
    // A database failure is reported and leaves the list empty.
    void load();

    const QList<Item> &items() const { return m_items; }
    bool checkAll() const { return m_checkAll; }
    bool connectEnabled() const { return m_connectEnabled; }

    void setCheckAll(bool on);               // "Check &All" ticked or cleared by the operator
    void setItemChecked(int row, bool on);   // an item ticked or cleared
    void toggleItem(int row) { setItemChecked(row, !m_items.value(row).checked); }

    // Connect: the choice list ("Y" or "N" per item, in list order), gblConnectRequested True.
    QStringList confirm();
    QStringList choices() const;

signals:
    void changed(); // items, "Check &All" or Connect changed

private:
    void itemsChanged(bool justCleared);
    QList<Item> m_items;
    bool m_checkAll = false;
    bool m_connectEnabled = false;
};
