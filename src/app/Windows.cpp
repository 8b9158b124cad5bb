#include "Windows.h"

#include "AlarmSound.h"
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
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace engines {

namespace {
QPointer<MessagePolls> g_polls;
QPointer<OrderGenerator> g_orderGenerator;
QPointer<AlarmSound> g_alarm;
} // namespace

MessagePolls &polls()
{
    if (!g_polls)
        g_polls = new MessagePolls(QCoreApplication::instance());
    return *g_polls;
}

OrderGenerator &orderGenerator()
{
    if (!g_orderGenerator)
        g_orderGenerator = new OrderGenerator(QCoreApplication::instance());
    return *g_orderGenerator;
}

AlarmSound &alarm()
{
    if (!g_alarm)
        g_alarm = new AlarmSound(QCoreApplication::instance());
    return *g_alarm;
}

void stopAll()
{
    if (g_polls)
        g_polls->stop();
    if (g_orderGenerator)
        g_orderGenerator->Stop();
}

} // namespace engines

#include <QTimer>

#include <type_traits>

namespace windows {

namespace {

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

TraceWindow *traceWindow(QPointer<TraceWindow> &slot, TraceModel &model)
{
    if (!slot) {
        MainWindow *main = mainWindow();
        slot = new TraceWindow(model);
        QMdiSubWindow *sub = main->addChild(slot);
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
    static QPointer<Engine> engine;
    if (!engine) {
        engine = new Engine(qApp);
        engine->boxes = messageBoxes();
        if constexpr (std::is_same_v<Engine, ExaminationMapping>) {
            engine->runExamSearch = [] { frmSearchExam::run(); };
        } else if constexpr (std::is_same_v<Engine, ReferenceRanges>) {
            engine->runExamSearch = [] { frmSearchExam::run(); };
            engine->runSpecimenSearch = [] { frmSearchSpecimen::run(); };
        }
    }
    return *engine;
}

template <typename Window, typename Engine>
CodeTableWindow *codeTable(int slot, bool closeButton)
{
    QPointer<CodeTableWindow> &window = g_codeTables[slot];
    if (!window) {
        MainWindow *main = mainWindow();
        window = new Window(codeTableEngine<Engine>());
        QMdiSubWindow *sub = main->addChild(window);
        Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (closeButton)
            flags |= Qt::WindowCloseButtonHint;
        sub->setWindowFlags(flags);
        sub->adjustSize();
        sub->setFixedSize(sub->size());
    }
    QWidget *frame = window->frameWidget();
    frame->move(0, 0);
    frame->show();
    frame->raise();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        sub->mdiArea()->setActiveSubWindow(sub);
    return window;
}

void connectBuildMenu(MainWindow *main)
{
    const std::pair<const char *, CodeTableWindow *(*)()> commands[] = {
        {"mnuWorkstation", buildWorkstation}, {"mnuExams", buildExaminations}, {"mnuInstruments", buildInstrument},
        {"mnuCodes", buildInstrumentCode},    {"mnuRefRange", buildReferenceRange}};
    for (const auto &[name, show] : commands) {
        if (QAction *a = main->action(QLatin1String(name)))
            QObject::connect(a, &QAction::triggered, main, [show = show] { show(); });
    }
}

} // namespace

CodeTableWindow *buildWorkstation()
{
    return codeTable<frmBuildWorkstation, WorkstationTable>(0, true);
}

CodeTableWindow *buildExaminations()
{
    return codeTable<frmBuildExaminations, ExaminationMapping>(1, false);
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

CodeTableWindow *openCodeTable(const QString &objectName)
{
    for (const QPointer<CodeTableWindow> &w : g_codeTables)
        if (w && w->objectName() == objectName)
            return w;
    return nullptr;
}

MainWindow *mainWindow()
{
    if (!g_main) {
        g_main = new MainWindow;
        g_main->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(g_main, &MainWindow::exitRequested, [] { QApplication::exit(0); });
        QObject::connect(g_main, &MainWindow::closing, [] { engines::stopAll(); });
        connectBuildMenu(g_main);
        g_main->showMaximized();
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
        QMdiSubWindow *sub = main->addChild(g_message);
        sub->show();
        QObject::connect(g_message, &MessageWindow::manualProcessRequested, [] { handleInputWindow(); });
        // Closing the message window while the links are up disconnects them.
        // (Next turn: the window's frame is still being taken apart when it says so.)
        QObject::connect(g_message, &QObject::destroyed, [] {
            QTimer::singleShot(0, &links(), [] {
                if (links().LinksUp())
                    MainCommands::instance().Disconnect();
            });
        });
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
        main->addChild(g_orderGenerator)->show();
    }
    QWidget *frame = g_orderGenerator->parentWidget();
    frame->show();
    frame->raise();
    return g_orderGenerator;
}

HandleInputWindow *handleInputWindow()
{
    if (!g_handleInput) {
        MainWindow *main = mainWindow();
        static ManualInput *engine = [] {
            auto *e = new ManualInput;
            e->handleInput = [](const QString &text) {
                qint16 mode = 0; // HandleInput takes the state of "w/o SP"
                return HandleInput(text, mode);
            };
            return e;
        }();
        g_handleInput = new HandleInputWindow(*engine);
        main->addChild(g_handleInput)->show();
    }
    return g_handleInput;
}

ControlPanel &controlPanel()
{
    static ControlPanel *engine = new ControlPanel(QCoreApplication::instance());
    return *engine;
}

ControlPanelWindow *controlPanelWindow()
{
    if (!g_controlPanel) {
        g_controlPanel = new ControlPanelWindow(controlPanel());
        g_controlPanel->adjustSize();
        if (QScreen *screen = g_controlPanel->screen())
            g_controlPanel->move(screen->availableGeometry().center() - g_controlPanel->rect().center());
    }
    g_controlPanel->show();
    g_controlPanel->raise();
    g_controlPanel->activateWindow();
    return g_controlPanel;
}

LogViewer &logViewer()
{
    static LogViewer *engine = [] {
        auto *e = new LogViewer(QCoreApplication::instance());
        // The main window's progress frame follows the database load.
        QObject::connect(e, &LogViewer::progressStarted, [](int maximum) {
            if (g_main)
                g_main->showLoadProgress(maximum);
        });
        QObject::connect(e, &LogViewer::progressValue, [](int value) {
            if (g_main)
                g_main->setLoadProgress(value);
        });
        QObject::connect(e, &LogViewer::progressFinished, [] {
            if (g_main)
                g_main->hideLoadProgress();
        });
        return e;
    }();
    return *engine;
}

LogViewerWindow *logViewerWindow()
{
    if (!g_logViewer) {
        MainWindow *main = mainWindow();
        g_logViewer = new LogViewerWindow(logViewer());
        QObject::connect(g_logViewer, &LogViewerWindow::closed, [] { MainCommands::instance().logViewerClosed(); });
        QMdiSubWindow *sub = main->addChild(g_logViewer);
        // No control box: the viewer closes through its own button.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        sub->showMaximized();
        g_logViewer->creationSteps();
    }
    return g_logViewer;
}

void closeLogViewerWindow()
{
    if (g_logViewer)
        g_logViewer->cmdClose()->click();
}

PatientSearch &searchEngine()
{
    static PatientSearch *engine = new PatientSearch(QCoreApplication::instance());
    return *engine;
}

ExportResults &exportEngine()
{
    static ExportResults *engine = new ExportResults(QCoreApplication::instance());
    return *engine;
}

frmSearch *searchWindow()
{
    if (!g_search)
        g_search = new frmSearch(searchEngine(), mainWindow());
    g_search->loadWindow();
    g_search->exec();
    return g_search;
}

frmBrowseExportResults *exportResultsWindow()
{
    if (!g_exportResults) {
        MainWindow *main = mainWindow();
        g_exportResults = new frmBrowseExportResults(exportEngine());
        main->addChild(g_exportResults)->show();
    }
    QWidget *frame = g_exportResults->parentWidget();
    frame->show();
    frame->raise();
    return g_exportResults;
}

TraceWindow *logWindow()
{
    return traceWindow(g_log, TraceModel::log());
}

TraceWindow *errorLogWindow()
{
    return traceWindow(g_errorLog, TraceModel::error());
}

WorkstationLinks &links()
{
    static QPointer<WorkstationLinks> engine;
    if (!engine) {
        engine = new WorkstationLinks(qApp);
        engine->requestPoll = [](bool on) {
            if (!g_message)
                return;
            QTimer &t = g_message->polls().tmrGetRequests;
            if (on)
                t.start();
            else
                t.stop();
        };
        engine->stopPolls = [] {
            if (!g_message)
                return;
            MessagePolls &p = g_message->polls();
            for (QTimer *t : {&p.tmrGetRequests, &p.tmrGetResult, &p.tmrGetEditRequests, &p.tmrCompleted})
                t->stop();
        };
        engine->closeMessageWindow = [] {
            if (g_message && g_message->parentWidget())
                g_message->parentWidget()->close();
        };
    }
    return *engine;
}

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

void install()
{
    AppHooks &hooks = AppHooks::instance();
    hooks.ensureMainAndMessageWindows = [] { messageWindow(); };
    hooks.showOrderGenerator = [] { orderGenerator(); };
    hooks.startTimers = [] { engines::polls().StartTimers(); };
    MainCommands::instance().startFilePolls = [] {
        engines::polls().startPolls(true, true);
    };
    engines::polls().playAlarm = [] { engines::alarm().play(); };
    QObject::connect(&ServerMonitor::instance(), &ServerMonitor::alarmTick, [] { engines::alarm().play(); });
    MainCommands::instance().stopFilePolls = [] { engines::polls().stop(); };
    MainCommands::instance().startResultPoll = [] { engines::polls().startPolls(true, false); };
    MainCommands::instance().linksUp = [] { return links().LinksUp(); };
    MainCommands::instance().connectWorkstations = [] { links().getLISWorkStations(); };
    MainCommands::instance().disconnectWorkstations = [] { links().DisconnectToWorkStation(); };
    MainCommands::instance().runConnectDialog = [] {
        ConnectDialogEngine engine;
        frmConnectWorkstation dialog(engine, g_main);
        if (dialog.exec() != QDialog::Accepted || !gblConnectRequested)
            return false;
        links().choices = engine.choices();
        return true;
    };
    hooks.setStatusTexts = [](const QString &server, const QString &mode, const QString &host) {
        mainWindow()->setStatusTexts(server, mode, host);
    };
    // A trace line shows its window (created on first use inside the main window).
    QObject::connect(&TraceModel::log(), &TraceModel::changed, [] { logWindow(); });
    QObject::connect(&TraceModel::error(), &TraceModel::changed, [] { errorLogWindow(); });

    ServerMonitor &monitor = ServerMonitor::instance();
    monitor.testServerConnection = [] { return TestServerConnection(); };
    monitor.runMain = [] { Main(); };
    monitor.startTimers = [] {
        if (AppHooks::instance().startTimers)
            AppHooks::instance().startTimers();
    };

    MainCommands &commands = MainCommands::instance();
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
    commands.showLogViewer = [] { logViewerWindow(); };
    commands.closeLogViewer = [] { closeLogViewerWindow(); };
    commands.showControlPanel = [] { controlPanelWindow(); };
    commands.showSearch = [] { searchWindow(); };
    commands.showExportResults = [] { exportResultsWindow(); };
    commands.showWorkstationWindow = [] { buildWorkstation(); };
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
    if (g_controlPanel)
        g_controlPanel->close();
    if (g_main) {
        g_main->mdiArea()->closeAllSubWindows();
        delete g_main;
    }
}

} // namespace windows
