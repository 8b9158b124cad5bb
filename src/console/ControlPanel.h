#pragma once
// The work of the control panel, without widgets: every setting the panel edits with the value
// it shows when the setting is absent, the three client options, Apply (store as typed, then
// LoadSettings so that the values take effect at once), the watchdog's settings file and its
// start, the result-intake tests and the session component's revenue browse.
//
// The panel reads the store only when it is created (load); what it shows afterwards is what
// the operator typed. Nothing reaches the store or the process-wide state before Apply, the
// client options included: closing the panel without Apply changes nothing.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct BrowseSpec;

class ControlPanel : public QObject {
    Q_OBJECT
public:
    // How a control shows its setting and stores it again.
    enum class Kind {
        Flag,      // check box; stored "1"/"0"; shown ticked for a non-zero number
        Boolean,   // check box; stored "1"/"0"; shown ticked for "True", "-1" or any non-zero number
        One,       // check box; stored "1"/"0"; shown ticked for 1 only (the program tests for 1)
        Mode,      // "File Transfer" (ticked) or "Socket"; stored "-1"/"0"
        Text,      // text box; stored as typed
        Directory, // text box; stored as typed; shows the program's directory when absent
    };
    struct Setting {
        QString control; // the control's name
        Kind kind;
        QString section;
        QString key;
        QString shown; // shown when absent: "1"/"0" for check boxes, the text for text boxes
        QString caption;
    };

    // Every setting the panel edits, in the order of the form (the client options aside).
    static const QList<Setting> &settings();
    static const Setting *setting(const QString &control);
    // "VESK", "Fuji", "Medavis": Options/chkClient0..2, through the core's ClientOptions.
    static const QStringList &clientCaptions();

    explicit ControlPanel(QObject *parent = nullptr);

    // The creation of the panel: reads every setting and the client options.
    void load();

    QString text(const QString &control) const;
    void setText(const QString &control, const QString &value);
    bool checked(const QString &control) const;
    void setChecked(const QString &control, bool on);
    bool client(int index) const;
    void setClient(int index, bool on);

    // "Start Watchdog program" is offered only while "Enable Automatic Start Up" is ticked.
    bool watchdogVisible() const { return checked(QStringLiteral("chkAutoStart")); }

    // Stores every control's value and the client options, runs LoadSettings (the message
    // window shows the ready message again) and asks the window to close.
    void apply();
    // The text a setting is stored as, from what the control holds now.
    QString storedText(const QString &control) const;

    // The watchdog: a program of its own beside the program's files, configured through
    // "Settings.ini" there. Returns the text of the warning box to show (the program is
    // missing or did not start), or the empty text when it was started.
    QString startWatchdog();
    static QString watchdogProgramName(); // "RestartOnCrash", ".exe" on Windows
    static QString watchdogProgram();     // its full path in the program's directory
    static QString watchdogSettingsFile();
    // The settings file's bytes for the given executable (CR LF lines).
    static QByteArray watchdogSettings(const QString &executable);
    // Starts a program detached in a working directory; replaceable for tests.
    std::function<bool(const QString &program, const QString &workingDirectory)> startDetached;

    // "Go Test": the text handed to the result intake exactly as given; its result.
    bool goTest(const QString &text);
    // "Test  testresult.HL7": the file "testresult.HL7" of the program's directory (created
    // empty when absent), cleaned as the result poll cleans a file, through the intake. On
    // success the message box shows the success line and the text. Throws FileError.
    bool testResultFile();
    static QString testResultPath();
    // The result intake (HandleInput with storage mode 0); replaceable for tests.
    std::function<bool(const QString &text)> handleInput;
    bool busy() const { return m_busy; }

    // "Change Main Connection": the session component's sign-in and connection dialog. A
    // confirmed dialog replaces the session; a cancelled one leaves the working one alone.
    // Returns True when the session was replaced.
    bool changeMainConnection();

    // "Radiology Revenues": the session component's browse over the revenue table.
    static BrowseSpec revenuesBrowse(QObject *parentWindow);
    void openRevenues(QObject *parentWindow);

signals:
    void loaded();
    void valueChanged(const QString &control);
    void watchdogVisibleChanged(bool visible);
    void busyChanged(bool busy);
    void closeRequested(); // after Apply

private:
    QString readShown(const Setting &s) const;
    void setBusy(bool busy);
    bool runIntake(const QString &text);

    QHash<QString, QString> m_values; // control -> text, "1"/"0" for check boxes and the mode
    bool m_client[3] = {false, false, false};
    bool m_busy = false;
};
