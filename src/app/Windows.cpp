/*
 * Builds the windowed face on the shared engines. Each window is created on first use by its
 * accessor, kept in a QPointer so a closed window is created again on the next call, and most are
 * placed as children of the main window, which mainWindow creates first. install lets
 * engines::install wire the engines, then gives the app hooks and main commands answers that open
 * windows, ask the operator with message boxes and open files with the desktop. The engines
 * outlive the windows, so a reopened window gets the same engine with its state. closeAll closes
 * the subwindows and then deletes the main window.
 */
#include "Windows.h"

#include "AlarmSound.h"
#include "BrowseWindow.h"
#include "Engines.h"
#include "SignInDialog.h"
#include "UserSession.h"
#include "AppHooks.h"
#include "CommLog.h"
#include "Completion.h"
#include "ControlPanel.h"
#include "ControlPanelWindow.h"
#include "Feeds.h"
#include "frmBrowse.h"
#include "frmBrowseExportResults.h"
#include "frmSearch.h"
#include "ExportResults.h"
#include "PatientSearch.h"
#include "ResultIntake.h"
#include "HandleInputWindow.h"
#include "LogViewer.h"
#include "LogViewerWindow.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MessageWindow.h"
#include "ServerMonitor.h"
#include "Startup.h"
#include "TraceWindow.h"
#include "WindowDesktop.h"
#include "WindowPlacement.h"
#include "frmBuildExaminations.h"
#include "frmBuildInstrument.h"
#include "frmBuildInstrumentCode.h"
#include "frmBuildReferenceRange.h"
#include "frmBuildWorkstation.h"
#include "frmSearchExam.h"
#include "frmSearchSpecimen.h"
#include "WorkstationLinks.h"
#include "ConnectDialogEngine.h"
#include "frmConnectWorkstation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <QTimer>

#include <type_traits>

namespace windows {

namespace {

// The windows, owned by the composition root: each a single instance made on first use by its
// accessor below, and gone when closed.
QPointer<MainWindow> g_main;
QPointer<MessageWindow> g_message;
QPointer<TraceWindow> g_log;
QPointer<TraceWindow> g_errorLog;
QPointer<HandleInputWindow> g_handleInput;
QPointer<frmBrowse> g_orderGenerator;
QPointer<ControlPanelWindow> g_controlPanel;
QPointer<LogViewerWindow> g_logViewer;
QPointer<frmSearch> g_search;
QPointer<frmBrowseExportResults> g_exportResults;

// The trace windows' designed places, beside and below each other right of the message
// window (twips): each keeps its own place until the operator stores another.
TraceWindow *traceWindow(QPointer<TraceWindow> &slot, TraceModel &model, int topTwips)
{
    // Created only when the slot is empty; after the operator closes the window, the next trace
    // line creates it again at its designed place, which RestoreWindowPlacement then replaces with
    // a stored one.
    if (!slot) {
        MainWindow *main = mainWindow();
        slot = new TraceWindow(model);
        // Sizes and offsets are in twips: 9720 is the message window's width, so these windows sit
        // right of it, and the error log's top of 4980 puts it below the log.
        QMdiSubWindow *sub = main->addChild(slot, QSize(6600, 4980));
        sub->move(twipsToPixels(sub, 9720), twipsToPixels(sub, topTwips));
        RestoreWindowPlacement(sub);
        sub->show();
    }
    return slot;
}

// Laboratory code tables: the engines live as long as the application, the windows are
// created on first use and gone when closed.
QPointer<CodeTableWindow> g_codeTables[5];

template <typename Engine>
Engine &codeTableEngine()
{
    // The engine belongs to the application; the windows give it their boxes and dialogs.
    Engine &engine = engines::codeTable<Engine>();
    // boxes.ask is empty until the first window wires the engine, so the boxes and search dialogs
    // are given once per process, however often the window is reopened.
    if (!engine.boxes.ask) {
        engine.boxes = messageBoxes();
        // Only the examination mapping and the reference ranges get search dialogs here.
        if constexpr (std::is_same_v<Engine, ExaminationMapping>) {
            engine.runExamSearch = [] { frmSearchExam::run(); };
        } else if constexpr (std::is_same_v<Engine, ReferenceRanges>) {
            engine.runExamSearch = [] { frmSearchExam::run(); };
            engine.runSpecimenSearch = [] { frmSearchSpecimen::run(); };
        }
    }
    return engine;
}

template <typename Window, typename Engine>
CodeTableWindow *codeTable(int slot, bool closeButton)
{
    // slot indexes g_codeTables 0 to 4, one per table, as the build functions below pass.
    QPointer<CodeTableWindow> &window = g_codeTables[slot];
    if (!window) {
        MainWindow *main = mainWindow();
        window = new Window(codeTableEngine<Engine>());
        QMdiSubWindow *sub = main->addChild(window);
        // Only a title bar, with a close button when asked; the size is then fixed to the adjusted
        // size, so the table cannot be resized.
        Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (closeButton)
            flags |= Qt::WindowCloseButtonHint;
        sub->setWindowFlags(flags);
        sub->adjustSize();
        sub->setFixedSize(sub->size());
    }
    QWidget *frame = window->frameWidget();
    // A code table cannot be maximised: a maximised window would stay over it (as after
    // "No active workstation found!" over the order generator), so it is shown normal.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        for (QMdiSubWindow *other : sub->mdiArea()->subWindowList())
            if (other != sub && other->isMaximized())
                other->showNormal();
    }
    // New or not, the table goes to the top left corner, shows, rises and becomes the active
    // subwindow on every call.
    frame->move(0, 0);
    frame->show();
    frame->raise();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        sub->mdiArea()->setActiveSubWindow(sub);
    // Opened by its key from the control panel (or another window of its own), the table comes
    // to the front with the main window that holds it.
    if (MainWindow *main = g_main; main && !main->isActiveWindow() && !QApplication::activeModalWidget()) {
        main->raise();
        main->activateWindow();
    }
    return window;
}

void connectBuildMenu(MainWindow *main)
{
    const std::pair<const char *, CodeTableWindow *(*)()> commands[] = {
        {"mnuWorkstation", buildWorkstation}, {"mnuExams", buildExaminations}, {"mnuInstruments", buildInstrument},
        {"mnuCodes", buildInstrumentCode},    {"mnuRefRange", buildReferenceRange}};
    // A menu action the main window lacks is skipped.
    for (const auto &[name, show] : commands) {
        if (QAction *a = main->action(QLatin1String(name)))
            QObject::connect(a, &QAction::triggered, main, [show = show] { show(); });
    }
    if (QAction *a = main->action(QStringLiteral("mnuOrderGenerator")))
        QObject::connect(a, &QAction::triggered, main, [] {
            // orderGenerator creates the window if needed and raises its frame; here that frame
            // also becomes the active subwindow.
            QWidget *frame = orderGenerator()->parentWidget();
            if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
                sub->mdiArea()->setActiveSubWindow(sub);
        });
}

} // namespace

CodeTableWindow *buildWorkstation()
{
    // Slots 0 to 4 in these five functions stay distinct, since openCodeTable searches all five
    // and each slot holds one window type.
    return codeTable<frmBuildWorkstation, WorkstationTable>(0, true);
}

CodeTableWindow *buildExaminations()
{
    return codeTable<frmBuildExaminations, ExaminationMapping>(1, true);
}

CodeTableWindow *buildInstrument()
{
    return codeTable<frmBuildInstrument, InstrumentTable>(2, true);
}

CodeTableWindow *buildInstrumentCode()
{
    return codeTable<frmBuildInstrumentCode, InstrumentCodeTable>(3, true);
}

CodeTableWindow *buildReferenceRange()
{
    return codeTable<frmBuildReferenceRange, ReferenceRanges>(4, true);
}

// Finds an open table by its object name; null when none is open, and nothing is created.
CodeTableWindow *openCodeTable(const QString &objectName)
{
    for (const QPointer<CodeTableWindow> &w : g_codeTables)
        if (w && w->objectName() == objectName)
            return w;
    return nullptr;
}

MainWindow *mainWindow()
{
    // WA_DeleteOnClose lets g_main clear once the window is closed; exitRequested ends the
    // application and closing stops the engines.
    if (!g_main) {
        g_main = new MainWindow;
        g_main->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(g_main, &MainWindow::exitRequested, [] { QApplication::exit(0); });
        QObject::connect(g_main, &MainWindow::closing, [] { engines::stopAll(); });
        connectBuildMenu(g_main);
        g_main->showMaximized();
        // Runs after the window is shown; its automatic Connect can call messageWindow, which is
        // why messageWindow checks g_message again.
        g_main->creationSteps();
    }
    return g_main;
}

MessageWindow *messageWindow()
{
    if (!g_message) {
        MainWindow *main = mainWindow();
        if (g_message)
            return g_message; // the main window's automatic Connect has made it
        g_message = new MessageWindow(engines::polls());
        QMdiSubWindow *sub = main->addChild(g_message, QSize(9720, 4980));
        sub->show();
        QObject::connect(g_message, &MessageWindow::manualProcessRequested, [] { handleInputWindow(); });
        // Closing the message window while the links are up disconnects them.
        // (Next turn: the window's frame is still being taken apart when it says so.)
        // Whatever closed it, "Message Window" brings it back.
        QObject::connect(g_message, &QObject::destroyed, [] {
            QTimer::singleShot(0, &engines::links(), [] {
                if (engines::links().LinksUp())
                    MainCommands::instance().Disconnect();
                if (!g_message)
                    MainCommands::instance().messageWindowClosed();
            });
        });
        // The without-SP state follows the check box's mode at creation and on every change.
        SetWithoutSPState(qint16(g_message->hMode()));
        QObject::connect(g_message->chkWoSP(), &QCheckBox::stateChanged,
                         [](int) { SetWithoutSPState(qint16(g_message->hMode())); });
        g_message->creationSteps();
    }
    return g_message;
}

frmBrowse *orderGenerator()
{
    if (!g_orderGenerator) {
        MainWindow *main = mainWindow();
        g_orderGenerator = new frmBrowse(engines::orderGenerator());
        QMdiSubWindow *sub = main->addChild(g_orderGenerator);
        RestoreWindowPlacement(sub);
        sub->show();
    }
    // Shown and raised on each call, also when the frame was hidden rather than closed.
    QWidget *frame = g_orderGenerator->parentWidget();
    frame->show();
    frame->raise();
    return g_orderGenerator;
}

HandleInputWindow *handleInputWindow()
{
    if (!g_handleInput) {
        MainWindow *main = mainWindow();
        g_handleInput = new HandleInputWindow(engines::manualInput());
        main->addChild(g_handleInput, QSize(8295, 4485))->show();
    }
    return g_handleInput;
}

ControlPanelWindow *controlPanelWindow()
{
    if (!g_controlPanel) {
        // A top-level window, not a subwindow: centred once on its screen's available area, then
        // shown, raised and activated on each call.
        g_controlPanel = new ControlPanelWindow(engines::controlPanel());
        g_controlPanel->adjustSize();
        if (QScreen *screen = g_controlPanel->screen())
            g_controlPanel->move(screen->availableGeometry().center() - g_controlPanel->rect().center());
    }
    g_controlPanel->show();
    g_controlPanel->raise();
    g_controlPanel->activateWindow();
    return g_controlPanel;
}

LogViewerWindow *logViewerWindow()
{
    if (!g_logViewer) {
        MainWindow *main = mainWindow();
        LogViewer &engine = engines::logViewer();
        static bool progressWired = false; // the log viewer engine lives for the process: wired once
        if (!progressWired) {
            progressWired = true;
            // The main window's progress frame follows the database load.
            QObject::connect(&engine, &LogViewer::progressStarted, [](int maximum) {
                if (g_main)
                    g_main->showLoadProgress(maximum);
            });
            QObject::connect(&engine, &LogViewer::progressValue, [](int value) {
                if (g_main)
                    g_main->setLoadProgress(value);
            });
            QObject::connect(&engine, &LogViewer::progressFinished, [] {
                if (g_main)
                    g_main->hideLoadProgress();
            });
        }
        g_logViewer = new LogViewerWindow(engine);
        QObject::connect(g_logViewer, &LogViewerWindow::closed, [] { MainCommands::instance().logViewerClosed(); });
        QMdiSubWindow *sub = main->addChild(g_logViewer);
        // No control box: the viewer closes through its own button.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        // Maximised inside the main window's area.
        sub->showMaximized();
        g_logViewer->creationSteps();
    }
    return g_logViewer;
}

// Closes through the window's own Close button, so the same closing path runs as for a click.
void closeLogViewerWindow()
{
    if (g_logViewer)
        g_logViewer->cmdClose()->click();
}

frmSearch *searchWindow()
{
    // Modal: exec blocks until the operator closes the dialog; the dialog is kept and reloaded on
    // each call.
    if (!g_search)
        g_search = new frmSearch(engines::searchEngine(), mainWindow());
    g_search->loadWindow();
    g_search->exec();
    return g_search;
}

frmBrowseExportResults *exportResultsWindow()
{
    if (!g_exportResults) {
        MainWindow *main = mainWindow();
        g_exportResults = new frmBrowseExportResults(engines::exportEngine());
        main->addChild(g_exportResults)->show();
    }
    QWidget *frame = g_exportResults->parentWidget();
    frame->show();
    frame->raise();
    return g_exportResults;
}

TraceWindow *logWindow()
{
    return traceWindow(g_log, TraceModel::log(), 0);
}

TraceWindow *errorLogWindow()
{
    return traceWindow(g_errorLog, TraceModel::error(), 4980);
}

// Only these four names are known; any other answers false.
bool exists(const char *which)
{
    const QString w = QLatin1String(which);
    if (w == u"main")
        return g_main;
    if (w == u"message")
        return g_message;
    if (w == u"controlpanel")
        return g_controlPanel;
    if (w == u"logviewer")
        return g_logViewer;
    return false;
}

AlarmSound &alarm()
{
    // Parented to the application object; the QPointer lets it be created again if it was deleted.
    static QPointer<AlarmSound> sound; // the composition root's one alarm sound, for the process's life
    if (!sound)
        sound = new AlarmSound(QCoreApplication::instance());
    return *sound;
}

void install()
{
    // Runs first, so the engines are wired before the answers below are set on them.
    engines::install();

    // What the engines ask of the operator, answered with the windows' boxes and dialogs.
    AppHooks &hooks = AppHooks::instance();
    hooks.ensureMainAndMessageWindows = [] { messageWindow(); };
    hooks.showOrderGenerator = [] { orderGenerator(); };
    hooks.alert = [](const QString &text) {
        QMessageBox::critical(QApplication::activeWindow(), kProgramTitle, text, QMessageBox::Ok);
    };
    // No is the default button, so Enter alone does not stop the work.
    hooks.confirmStop = [](const QString &text) {
        return QMessageBox::question(g_main ? static_cast<QWidget *>(g_main) : QApplication::activeWindow(),
                                     kProgramTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    hooks.waitCursor = [](bool on) {
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
    hooks.setStatusTexts = [](const QString &server, const QString &mode, const QString &host) {
        mainWindow()->setStatusTexts(server, mode, host);
    };
    UserSession::setDialogProvider([](UserSession::DialogEntries &entries) { return SignInDialog::ask(entries); });
    ProgramClass::setBrowseOpener([](const BrowseSpec &browse, bool allowEdit, bool allowDelete) {
        BrowseWindow::open(browse, allowEdit, allowDelete);
    });
    engines::exportEngine().openFile = [](const QString &path) {
        // Opens the exported file with the desktop, on behalf of the export window when it is
        // open, else the main window.
        openWithDesktop(g_exportResults ? static_cast<QWidget *>(g_exportResults) : mainWindow(), path);
    };
    engines::polls().playAlarm = [] { alarm().play(); };
    QObject::connect(&ServerMonitor::instance(), &ServerMonitor::alarmTick, [] { alarm().play(); });
    // Closes the subwindow frame, so the message window's destroyed handler disconnects the links
    // and reports the closing.
    engines::links().closeMessageWindow = [] {
        if (g_message && g_message->parentWidget())
            g_message->parentWidget()->close();
    };
    // A trace line shows its window (created on first use inside the main window).
    QObject::connect(&TraceModel::log(), &TraceModel::changed, [] { logWindow(); });
    QObject::connect(&TraceModel::error(), &TraceModel::changed, [] { errorLogWindow(); });

    MainCommands &commands = MainCommands::instance();
    commands.runConnectDialog = [] {
        ConnectDialogEngine engine;
        frmConnectWorkstation dialog(engine, g_main);
        // False when the dialog is cancelled or did not set gblConnectRequested.
        if (dialog.exec() != QDialog::Accepted || !gblConnectRequested)
            return false;
        engines::links().choices = engine.choices();
        return true;
    };
    // Hiding keeps the window and its polls; showing creates it if closed and puts its frame at
    // the top left.
    commands.showMessageWindowHook = [](bool show) {
        MessageWindow *w = messageWindow();
        QWidget *frame = w->placementWidget();
        if (show) {
            frame->move(0, 0);
            frame->show();
            w->show();
        } else {
            frame->hide();
        }
    };
    commands.messageWindowShown = [] {
        return g_message && g_message->placementWidget()->isVisible();
    };
    commands.showLogViewer = [] { logViewerWindow(); };
    commands.closeLogViewer = [] { closeLogViewerWindow(); };
    commands.showControlPanel = [] { controlPanelWindow(); };
    commands.showSearch = [] { searchWindow(); };
    commands.showExportResults = [] { exportResultsWindow(); };
    commands.showWorkstationWindow = [] { buildWorkstation(); };
    // Only the workstation and examination tables are closed, then the log viewer when a close
    // command is set.
    commands.closeWorkstationWindows = [] {
        for (CodeTableWindow *w : {openCodeTable(QStringLiteral("frmBuildWorkstation")),
                                   openCodeTable(QStringLiteral("frmBuildExaminations"))})
            if (w)
                w->closeWindow();
        if (MainCommands::instance().closeLogViewer)
            MainCommands::instance().closeLogViewer();
    };
    commands.warn = [](const QString &text, const QString &title) {
        QMessageBox::warning(g_main, title, text);
    };
}

void closeAll()
{
    // The subwindows close first so each runs its own close handling; deleting the main window
    // then clears g_main through its QPointer.
    if (g_controlPanel)
        g_controlPanel->close();
    if (g_main) {
        g_main->mdiArea()->closeAllSubWindows();
        delete g_main;
    }
}

} // namespace windows
