#include "Windows.h"

#include "AppHooks.h"
#include "CommLog.h"
#include "Completion.h"
#include "Feeds.h"
#include "frmBrowse.h"
#include "ResultIntake.h"
#include "HandleInputWindow.h"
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

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>

#include <type_traits>

namespace windows {

namespace {

QPointer<MainWindow> g_main;
QPointer<MessageWindow> g_message;
QPointer<TraceWindow> g_log;
QPointer<TraceWindow> g_errorLog;
QPointer<HandleInputWindow> g_handleInput;
QPointer<frmBrowse> g_orderGenerator;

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
        g_message = new MessageWindow;
        QMdiSubWindow *sub = main->addChild(g_message);
        sub->show();
        QObject::connect(g_message, &MessageWindow::manualProcessRequested, [] { handleInputWindow(); });
        MessagePolls &polls = g_message->polls();
        polls.handleInput = [](const QString &text) {
            qint16 mode = 0; // HandleInput takes the state of "w/o SP"
            return HandleInput(text, mode);
        };
        polls.checkRequest = [] { checkRequest(); };
        polls.checkEditPatient = [] { CheckEditPatient(); };
        polls.handleInputComplete = [](const QString &text) { return HandleInputComplete(text); };
        polls.lastResult = [](QString &hospNum, QString &patientName, QString &requestNum) {
            hospNum = gblHospNum;
            patientName = gblPatientName;
            requestNum = gblRequestNum;
        };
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
        g_orderGenerator = new frmBrowse;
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
        g_handleInput = new HandleInputWindow;
        g_handleInput->engine().handleInput = [](const QString &text) {
            MessagePolls &p = messageWindow()->polls();
            return p.handleInput && p.handleInput(text);
        };
        main->addChild(g_handleInput)->show();
    }
    return g_handleInput;
}

TraceWindow *logWindow()
{
    return traceWindow(g_log, TraceModel::log());
}

TraceWindow *errorLogWindow()
{
    return traceWindow(g_errorLog, TraceModel::error());
}

bool exists(const char *which)
{
    const QString w = QLatin1String(which);
    if (w == u"main")
        return g_main;
    if (w == u"message")
        return g_message;
    return false;
}

void install()
{
    AppHooks &hooks = AppHooks::instance();
    hooks.ensureMainAndMessageWindows = [] { messageWindow(); };
    hooks.showOrderGenerator = [] { orderGenerator(); };
    hooks.startTimers = [] { messageWindow()->polls().StartTimers(); };
    MainCommands::instance().startFilePolls = [] {
        MessagePolls &p = messageWindow()->polls();
        p.tmrGetResult.start();
        p.tmrGetRequests.start();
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
    if (g_main) {
        g_main->mdiArea()->closeAllSubWindows();
        delete g_main;
    }
}

} // namespace windows
