/*
 * Carries out the main window's commands as one object for the whole process. Each command changes
 * the public enabled-state flags and then emits stateChanged, and the window that binds them
 * redraws its menus and buttons from them. Work that belongs to other windows goes through the
 * std::function hooks, and each hook is checked before it is called, so an unset hook is skipped.
 * Connect either starts the file polls (file mode) or reads the active workstations, runs the
 * connect dialog and then starts the result poll and the links. setConnected is the only place
 * that derives the Disconnect state.
 */
#include "MainCommands.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "ServerMonitor.h"
#include "AppHooks.h"
#include "UserSession.h"

const QString MainCommands::kActiveWorkstationsSql = QStringLiteral(
    "SELECT * FROM Build_File..tbVeVodZAZWorkstation WITH (NOLOCK) WHERE Active = 1 and "
    "ISNULL(ComputerName,'') <> '' and ISNULL(SocketNum,'') <> '' ORDER BY ComputerName ");

const QString MainCommands::kExitQuestion = QStringLiteral(
    "Exit KALDRA HL7 Relayon?\n\nThe workstation links, the polls and the order generator stop until the "
    "program is started again.");

const QString MainCommands::kBuildWhileConnected = QStringLiteral(
    "The workstation and examination tables are not changed while the workstations are connected. "
    "Disconnect first.");

MainCommands &MainCommands::instance()
{
    static MainCommands commands; // one main window per process: its commands, bound by the window and reached by the engines
    return commands;
}

void MainCommands::Connect()
{
    // Attempt 0 starts the retry count that connectOnce keeps on a database error.
    connectOnce(0);
}

void MainCommands::connectOnce(int attempt)
{
    try {
        // File mode reads no database: the polls are the connection, so starting them counts as
        // connected.
        if (gblConnectionMode) {
            if (startFilePolls)
                startFilePolls();
            connectMenu = connectButton = false;
            setConnected(true);
            tray = true;
            emit stateChanged();
            return;
        }
        Connection *db = gblUser ? gblUser->SQLConnection() : nullptr;
        // A missing session or connection throws the same DbError as a failed query, so it takes
        // the same log-and-retry path below.
        if (!db)
            throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
        const Recordset rs = db->open(kActiveWorkstationsSql);
        // With no active workstation nothing has been disabled yet, so Connect stays available
        // after the workstation window is offered.
        if (rs.recordCount() == 0) {
            if (warn)
                warn(QStringLiteral("No active workstation found!"), QStringLiteral("Message"));
            if (showWorkstationWindow)
                showWorkstationWindow();
            return;
        }
        // Connect and Build are disabled before the modal dialog opens, so neither can be started
        // again while it is up.
        connectMenu = connectButton = false;
        build = false;
        emit stateChanged();
        if (closeWorkstationWindows)
            closeWorkstationWindows();
        // Cleared here so that only a request made during this dialog counts as confirmation.
        gblConnectRequested = false;
        const bool confirmed = runConnectDialog ? runConnectDialog() : false;
        if (confirmed || gblConnectRequested) {
            if (startResultPoll)
                startResultPoll();
            showMessageWindow(gblAlwaysShowWindow != 0);
            if (connectWorkstations)
                connectWorkstations();
            setConnected(true);
            tray = true;
        } else {
            connectMenu = connectButton = true;
            build = true;
            tray = false;
        }
        emit stateChanged();
    } catch (const DbError &e) {
        ReportServerError(e.description());
        WriteCommLog(kRelayon, e.description(), kLogError, kRelayon, kRelayon);
        // Start over, but not without end.
        if (attempt < kConnectRetries) {
            // With kConnectRetries at 3, the attempts run as 0, 1, 2 and 3, which is four tries in
            // all, before the give-up branch.
            connectOnce(attempt + 1);
        } else {
            DisplayMessage(kSourceRelayon, QStringLiteral("Connect gave up after ") + QString::number(kConnectRetries)
                                               + QStringLiteral(" attempts: ") + e.description());
            connectMenu = connectButton = true;
            emit stateChanged();
        }
    }
}

void MainCommands::Disconnect()
{
    // Disconnect is disabled at once through setConnected(false), before the polls or links are
    // stopped.
    setConnected(false);
    build = true;
    emit stateChanged();
    if (gblConnectionMode) {
        // File mode: only the polls stop; the message window stays.
        if (stopFilePolls)
            stopFilePolls();
    } else if (disconnectWorkstations) {
        disconnectWorkstations();
    }
    connectMenu = connectButton = true;
    // The links' Disconnect closes the message window: "Message Window" brings it back.
    messageWindow = !messageWindowOpen();
    tray = false;
    emit stateChanged();
}

void MainCommands::setConnected(bool connected)
{
    // Disconnect is enabled only when connected and not held. For example, connected while a poll
    // holds it gives false until EnableDisconnectAndExit(true).
    m_connected = connected;
    disconnect = m_connected && !m_held;
}

void MainCommands::pollsRunningChanged(bool running)
{
    // Only file mode reacts, and only to a real change: a repeated report of the state already
    // held changes no flag.
    if (!gblConnectionMode || running == m_connected)
        return;
    connectMenu = connectButton = !running;
    setConnected(running);
    tray = running;
    emit stateChanged();
}

void MainCommands::messageWindowClosed()
{
    messageWindow = true;
    emit stateChanged();
}

void MainCommands::disconnectBeforeExit()
{
    // An unset linksUp hook counts as "not up", so no Disconnect is run.
    if (linksUp && linksUp())
        Disconnect();
}

bool MainCommands::confirmExit() const
{
    return ConfirmStop(kExitQuestion);
}

void MainCommands::showMessageWindow(bool show)
{
    if (showMessageWindowHook)
        showMessageWindowHook(show);
    // The command is enabled exactly when the window has just been hidden, and disabled when it
    // has been shown.
    messageWindow = !show;
    emit stateChanged();
}

void MainCommands::MessageWindow()
{
    showMessageWindow(true);
    if (closeLogViewer)
        closeLogViewer();
}

void MainCommands::CommunicationLogs()
{
    // The RIS browse and the LIS log viewer are checked separately, so both can open from one
    // command.
    if (gblChkRIS == 1 && gblUser) {
        KaldraClassesLib *classes = gblUser->KALDRAClasses();
        classes->UseClasses = true;
        classes->InitWithDB();
        classes->PROGRAM.staffAllowEdit = true;
        classes->PROGRAM.StaffAllowDelete = false;
        BrowseSpec &b = classes->PROGRAM.Browse;
        b.Init();
        b.PropOperation = QStringLiteral("F");
        b.PropDatabaseName = QStringLiteral("RADIOLOGY");
        b.proptable = QStringLiteral("tbHl7Logs");
        b.propwindowtitle = QStringLiteral("Hl7 Logs");
        b.propparentwindow = nullptr;
        b.PropFieldNameID = QStringLiteral("RequestNum");
        b.PropFieldList = QStringLiteral("RequestNum, Idnum,Transdate, RevenueId, ItemID, Hospnum, RefNum, ExportDate");
        b.PropFindField1 = QStringLiteral("RequestNum");
        b.PropFindField2 = QStringLiteral("RevenueID");
        b.PropDateFilterField = QStringLiteral("TransDate");
        b.PropFindBeforeListing = true;
        b.propsort = QStringLiteral("TransDate");
        b.PropFieldSizes = QStringLiteral("2000,2000,2000,2000,2000");
        classes->PROGRAM.newbrowse();
    }
    if (gblChkLIS != 1)
        return;
    // While the log viewer is up, its own command is off and Message Window is on.
    commLog = false;
    messageWindow = true;
    emit stateChanged();
    if (showLogViewer)
        showLogViewer();
}

void MainCommands::ControlPanel()
{
    if (showControlPanel)
        showControlPanel();
}

void MainCommands::logViewerClosed()
{
    commLog = true;
    // The message window shows again from under the viewer; one that was closed or hidden
    // keeps its way back.
    if (messageWindow && (!messageWindowShown || messageWindowOpen()))
        messageWindow = false;
    emit stateChanged();
}

void MainCommands::EnableDisconnectAndExit(bool enabled)
{
    // The hold changes only the derived Disconnect flag and Exit; the connection state itself is
    // passed back unchanged.
    m_held = !enabled;
    setConnected(m_connected);
    exitMenu = enabled;
    emit stateChanged();
}

void MainCommands::buildKeyWhileConnected()
{
    if (warn)
        warn(kBuildWhileConnected, QStringLiteral("Message"));
}

void MainCommands::SearchPatient()
{
    if (showSearch)
        showSearch();
}

void MainCommands::ExportResults()
{
    if (showExportResults)
        showExportResults();
}
