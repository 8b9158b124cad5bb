#include "Engines.h"

#include "AppHooks.h"
#include "CodeTableEngine.h"
#include "ControlPanel.h"
#include "ExaminationMapping.h"
#include "ExportResults.h"
#include "Globals.h"
#include "InstrumentCodeTable.h"
#include "InstrumentTable.h"
#include "LogViewer.h"
#include "MainCommands.h"
#include "ManualInput.h"
#include "MessagePolls.h"
#include "MonitorServer.h"
#include "OrderGenerator.h"
#include "PatientSearch.h"
#include "ReferenceRanges.h"
#include "ResultIntake.h"
#include "ServerMonitor.h"
#include "ServerProbe.h"
#include "Startup.h"
#include "WorkstationLinks.h"
#include "WorkstationTable.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace engines {

namespace {

// Each engine is a child of the application object: created on first use, gone with the
// application (a pointer that the application's end has cleared is made again only by a
// test that creates a second application).
template <typename Engine>
Engine &owned(QPointer<Engine> &slot)
{
    if (!slot)
        slot = new Engine(QCoreApplication::instance());
    return *slot;
}

// The engines, owned by the composition root: each made once on first use and alive for the
// process, so that closing a window never ends work in progress.
QPointer<MessagePolls> g_polls;
QPointer<OrderGenerator> g_orderGenerator;
QPointer<WorkstationLinks> g_links;
QPointer<ControlPanel> g_controlPanel;
QPointer<LogViewer> g_logViewer;
QPointer<PatientSearch> g_search;
QPointer<ExportResults> g_export;
QPointer<MonitorServer> g_monitor;

} // namespace

MessagePolls &polls()
{
    if (!g_polls) {
        owned(g_polls);
        // In file mode the polls are the connection: the tool bar follows their Start and Stop.
        QObject::connect(g_polls, &MessagePolls::runningChanged, &MainCommands::instance(),
                         &MainCommands::pollsRunningChanged);
    }
    return *g_polls;
}

OrderGenerator &orderGenerator()
{
    return owned(g_orderGenerator);
}

WorkstationLinks &links()
{
    if (!g_links) {
        owned(g_links);
        // The links reach the polls here, not through a window: closing the message window
        // leaves them wired.
        g_links->requestPoll = [](bool on) {
            QTimer &t = polls().tmrGetRequests;
            if (on)
                t.start();
            else
                t.stop();
        };
        // The polls stop as by their "&Stop", so that the message window shows "S&tart".
        g_links->stopPolls = [] { polls().stop(); };
    }
    return *g_links;
}

ControlPanel &controlPanel()
{
    return owned(g_controlPanel);
}

LogViewer &logViewer()
{
    return owned(g_logViewer);
}

PatientSearch &searchEngine()
{
    return owned(g_search);
}

ExportResults &exportEngine()
{
    return owned(g_export);
}

ManualInput &manualInput()
{
    // Not a QObject: one for the life of the process.
    static ManualInput *engine = [] {
        auto *e = new ManualInput;
        e->handleInput = [](const QString &text) {
            qint16 mode = 0; // HandleInput takes the state of "w/o SP"
            return HandleInput(text, mode);
        };
        return e;
    }();
    return *engine;
}

MonitorServer &monitor()
{
    if (!g_monitor) {
        MonitorServer::Sources sources;
        sources.pollsRunning = [] { return g_polls && g_polls->running(); };
        sources.links = []() -> const LinkState * { return g_links ? &g_links->state() : nullptr; };
        g_monitor = new MonitorServer(std::move(sources), QCoreApplication::instance());
    }
    return *g_monitor;
}

template <typename Engine>
Engine &codeTable()
{
    static QPointer<Engine> engine; // one engine per code table, the composition root's, as above
    return owned(engine);
}

template WorkstationTable &codeTable<WorkstationTable>();
template ExaminationMapping &codeTable<ExaminationMapping>();
template InstrumentTable &codeTable<InstrumentTable>();
template InstrumentCodeTable &codeTable<InstrumentCodeTable>();
template ReferenceRanges &codeTable<ReferenceRanges>();

void install()
{
    AppHooks &hooks = AppHooks::instance();
    hooks.startTimers = [] { polls().StartTimers(); };
    hooks.settingsLoaded = [] { links().settingsChanged(); };

    ServerMonitor &monitor = ServerMonitor::instance();
    monitor.testServerConnection = [](const ConnectionParams &params) { return TestServerConnection(params); };
    ServerProbe::instance().start(); // now, while threads and descriptors are to be had
    monitor.runMain = [] { Main(); };
    monitor.startTimers = [] {
        if (AppHooks::instance().startTimers)
            AppHooks::instance().startTimers();
    };

    MainCommands &commands = MainCommands::instance();
    // File mode: Connect starts every poll again, as "S&tart" does, after a Disconnect
    // stopped them all.
    commands.startFilePolls = [] { polls().start(); };
    commands.stopFilePolls = [] { polls().stop(); };
    commands.startResultPoll = [] { polls().startPolls(true, false); };
    commands.linksUp = [] { return links().LinksUp(); };
    commands.connectWorkstations = [] { links().getLISWorkStations(); };
    commands.disconnectWorkstations = [] { links().DisconnectToWorkStation(); };

    engines::monitor().start(MonitorServer::Settings::load());
}

void startPolls()
{
    MessagePolls &p = polls();
    p.load();
    p.StartTimers(); // the main commands follow (polls)
}

void stopAll()
{
    if (g_polls)
        g_polls->stop();
    if (g_orderGenerator)
        g_orderGenerator->Stop();
}

} // namespace engines
