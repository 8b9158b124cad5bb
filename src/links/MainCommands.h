#pragma once
// The main window's commands and their enabled states, without widgets: the main window
// binds its menus and tool bar to this object.

#include <QObject>

#include <functional>

class MainCommands : public QObject {
    Q_OBJECT
public:
    static MainCommands &instance();

    // Enabled states (menu command and tool bar button together where both exist).
    bool connectMenu = true;     // mnuConnect
    bool connectButton = true;   // button 1
    bool disconnect = false;     // mnuDisconnect, button 2
    bool tray = false;           // mnuTray, button 6
    bool exitMenu = true;        // mnuExit
    bool messageWindow = false;  // mnuMsgWindow, button 4
    bool commLog = true;         // mnuCommLog, button 5
    bool build = true;           // the Build menu and its Workstation and Examination commands

    // What the commands make other windows do; set by the application.
    std::function<void()> startFilePolls;          // the message window's result and request polls
    std::function<void()> stopFilePolls;           // file mode Disconnect: the polls stop ("&Stop")
    std::function<void()> startResultPoll;         // socket mode Connect: the result poll on
    std::function<bool()> linksUp;                 // the workstation links are set up
    std::function<void(bool)> showMessageWindowHook; // showMessageWindow(True/False)
    std::function<bool()> runConnectDialog;        // modal; True when the operator confirmed
    std::function<void()> connectWorkstations;     // getLISWorkStations
    std::function<void()> disconnectWorkstations;  // DisconnectToWorkStation
    std::function<void()> showWorkstationWindow;
    std::function<void()> closeWorkstationWindows; // workstation table, exam mapping, log viewer
    std::function<void()> showLogViewer;
    std::function<void()> closeLogViewer;
    std::function<void()> showControlPanel;        // not modal
    std::function<void(const QString &, const QString &)> warn; // text, title
    std::function<void()> showSearch;        // the "Search" window, modal
    std::function<void()> showExportResults; // the "Export Results" window
    std::function<bool()> messageWindowShown; // the message window exists and is not hidden

    void Connect();
    void Disconnect();
    // File "E&xit" and every other close of the main window: the workstations are
    // disconnected first (the tool bar's "Exit" does not come here).
    void disconnectBeforeExit();
    // Every way out of the windowed program (File "E&xit", Ctrl+Q, the tool bar's "Exit",
    // closing the main window) asks first: the links, the polls and the order generator stop
    // with it. True when the operator said Yes.
    bool confirmExit() const;
    static const QString kExitQuestion;
    void MessageWindow();
    void CommunicationLogs();
    void ControlPanel(); // "Settings", "Control Panel"
    void showMessageWindow(bool show);
    // The polls hold Disconnect and Exit while they work (False) and give them back (True):
    // Disconnect then shows again what the connection state says.
    void EnableDisconnectAndExit(bool enabled);
    void logViewerClosed();
    // In file mode the polls are the connection: started, the tool bar shows connected;
    // stopped (their "&Stop", or Disconnect), it shows Connect again.
    void pollsRunningChanged(bool running);
    // The message window was closed: "Message Window" brings it back.
    void messageWindowClosed();
    bool connected() const { return m_connected; }
    // The key of a Build command that is disabled while the workstations are connected: the
    // operator is told why nothing opens.
    void buildKeyWhileConnected();
    static const QString kBuildWhileConnected;
    void SearchPatient(); // the "Search Patient" menu command
    void ExportResults(); // the tool bar's "Export"

    // The statement of the Connect command in socket mode, word for word.
    static const QString kActiveWorkstationsSql;
    // How often the Connect command starts over after a database error before it gives up.
    static constexpr int kConnectRetries = 3;

signals:
    void stateChanged();

private:
    void connectOnce(int attempt);
    void setConnected(bool connected);
    bool messageWindowOpen() const { return messageWindowShown && messageWindowShown(); }

    bool m_connected = false; // Connect done (file mode: the polls running), Disconnect not
    bool m_held = false;      // a poll holds Disconnect and Exit
};
