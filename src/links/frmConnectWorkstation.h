#pragma once
// frmConnectWorkstation, "Connect to ZAZ Workstation": the modal dialog in which the operator
// chooses the workstations to connect. A thin view over ConnectDialogEngine; with automatic
// start it presses Connect by itself as soon as it is shown.

#include <QDialog>

class ConnectDialogEngine;
class QCheckBox;
class QListWidget;
class QPushButton;

class frmConnectWorkstation : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;

    explicit frmConnectWorkstation(ConnectDialogEngine &engine, QWidget *parent = nullptr);

    QListWidget *lstWorkstation() const { return m_list; }
    QCheckBox *chkAll() const { return m_all; }
    QPushButton *cmdConnect() const { return m_connect; }
    QPushButton *cmdCancel() const { return m_cancel; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void pressConnect();
    ConnectDialogEngine &m_engine;
    QListWidget *m_list;
    QCheckBox *m_all;
    QPushButton *m_connect;
    QPushButton *m_cancel;
    bool m_refreshing = false;
    bool m_autoPressed = false;
};
