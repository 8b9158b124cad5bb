#pragma once
// frmControlPanel, "Control Panel": a view over the ControlPanel engine. A top-level window
// of fixed size beside the main window; it reads the settings when it is created and is
// discarded when closed.

#include <QWidget>

#include <functional>

class ControlPanel;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class ControlPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit ControlPanelWindow(ControlPanel &engine, QWidget *parent = nullptr);

    ControlPanel &engine() { return m_engine; }

    QCheckBox *checkBox(const QString &control) const;  // also "chkClient0".."chkClient2"
    QLineEdit *textBox(const QString &control) const;
    QRadioButton *optLAN() const { return m_optLAN; }
    QRadioButton *optFB() const { return m_optFB; }
    QPlainTextEdit *txtHL7MSG() const { return m_hl7; }
    QPushButton *button(const QString &name) const; // cmdApply, cmdCancel, cmdWatchDog, ...

    // The message boxes the panel shows (program's title, one OK button); replaceable for tests.
    std::function<void(const QString &)> showBox;     // information
    std::function<void(const QString &)> showWarning; // exclamation

private:
    void showValues();
    QWidget *directoryRow(const QString &control);
    void chooseFolder(const QString &control);
    void goTest();
    void testResultFile();
    void startWatchdog();

    ControlPanel &m_engine;
    QRadioButton *m_optLAN = nullptr;
    QRadioButton *m_optFB = nullptr;
    QPlainTextEdit *m_hl7 = nullptr;
    bool m_showing = false;
};
