/*
 * Runs the program with no windows. run checks the settings, wires the engines and this face's
 * hooks, then signs in through Main and runs the event loop until a termination signal calls
 * Service::stop. When the database cannot be reached, the Service's timer tests the server every 3
 * seconds and calls start again once it answers. A refusal that waiting cannot mend ends the
 * process with its own exit status. The hooks reach the running Service through g_service, which
 * is set only while run's stack holds it. check tries the same settings, sign-in, directories and,
 * in socket mode, ports, and prints one line per finding.
 */
#include "Service.h"

#include "AppHooks.h"
#include "CommLog.h"
#include "ConnectDialogEngine.h"
#include "Database.h"
#include "Engines.h"
#include "Globals.h"
#include "MainCommands.h"
#include "OrderGenerator.h"
#include "ResultIntake.h"
#include "RevenueTable.h"
#include "ServerMonitor.h"
#include "ServiceManager.h"
#include "Settings.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "UserSession.h"
#include "WorkstationLinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace service {

namespace {

// One line on standard error, which the journal keeps.
void say(const QString &line)
{
    // The line gets the "relayon: " prefix and goes out in one write call on the descriptor, so
    // nothing waits in a stdio buffer; a short or failed write is ignored.
    const QByteArray bytes = (QStringLiteral("relayon: ") + line + u'\n').toLocal8Bit();
    const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    (void)written;
}

// Names the database that the stored connection points to, for the start, ready and retry lines:
// the embedded directory, or the trimmed server name with the user.
QString describe(const ConnectionParams &p)
{
    if (p.isEmbedded())
        return QStringLiteral("the embedded hospital in ") + p.embeddedDirectory();
    return QStringLiteral("SQL Server ") + p.server.trimmed() + QStringLiteral(" as ") + p.user;
}

// The setting without which the service cannot do its work, described; empty when none is
// missing.
QString missingSetting()
{
    // Checked in order, so only the first missing setting is reported: the operator name always,
    // the laboratory host only in socket mode (ConnectionMode false, its default), since file mode
    // needs no host.
    if (ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserName")).trimmed().isEmpty())
        return QStringLiteral("Options/UserName of \"%1\" (the operator the service signs in as) is not set")
            .arg(settingsFile(kAppProgram));
    const bool fileMode = settingBoolean(kAppProgram, QStringLiteral("Connection"), QStringLiteral("ConnectionMode"), false);
    if (!fileMode && ReadSetting(kAppProgram, QStringLiteral("Connection"), QStringLiteral("HostIP")).trimmed().isEmpty())
        return QStringLiteral("Connection/HostIP of \"%1\" (the laboratory host of socket mode) is not set")
            .arg(settingsFile(kAppProgram));
    return QString();
}

// The exit status for a sign-in that waiting cannot mend (0: wait and try again).
int refusal(UserSession::Failure failure)
{
    // Only these three failures end the service; any other, Unreachable included, maps to 0, which
    // start takes as a reason to keep retrying.
    switch (failure) {
    case UserSession::Failure::OperatorRefused: return kExitOperatorRefused;
    case UserSession::Failure::DatabaseRefused: return kExitDatabaseRefused;
    case UserSession::Failure::Schema: return kExitDatabaseSchema;
    default: return 0;
    }
}

// Each text takes the operator name as %1 and the session's last error as %2; any status other
// than the first two gets the schema wording.
QString refusalText(int status)
{
    switch (status) {
    case kExitOperatorRefused:
        return QStringLiteral("the sign-in of operator \"%1\" was refused: %2");
    case kExitDatabaseRefused:
        return QStringLiteral("the database refused the connection's login (operator \"%1\"): %2");
    default:
        return QStringLiteral("the database cannot sign operator \"%1\" in: %2");
    }
}

class Service : public QObject {
public:
    Service()
    {
        // 3000 ms matches the "every 3 seconds" in start's retry message.
        m_retry.setInterval(3000);
        connect(&m_retry, &QTimer::timeout, this, &Service::retry);
    }

    // The exit status run returns when start fails; it stays kExitStopped unless a refusal sets
    // it.
    int status = kExitStopped;

    // Signs in and starts the work; false when the service must end (status says why).
    bool start()
    {
        const bool ready = Main();
        // A signal that came during the sign-in wins over its outcome: false here lets run skip
        // the event loop.
        if (TerminationSignals::requested())
            return false;
        if (ready) {
            // Stopping the timer first keeps a later tick from calling start again once the
            // service is ready.
            m_retry.stop();
            const QString ready = QStringLiteral("ready: signed in to ") + describe(UserSession::storedConnectionParams());
            // What the message box said while starting goes out first: the output keeps its order.
            MessageBox::instance().flushEcho();
            say(ready);
            servicemanager::ready(ready);
            return true;
        }
        // With no session object at all, the failure counts as Unreachable, so the service waits
        // instead of ending.
        const UserSession::Failure failure = gblUser ? gblUser->failure() : UserSession::Failure::Unreachable;
        const QString why = gblUser ? gblUser->lastError() : QString();
        if (const int refused = refusal(failure)) {
            say(refusalText(refused)
                    .arg(ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserName")), why));
            status = refused;
            return false;
        }
        // The message is written only when the timer starts, not on every failed retry; start
        // still returns true so the event loop runs and the timer keeps firing.
        if (!m_retry.isActive()) {
            say(QStringLiteral("%1 cannot be reached (%2); trying again every 3 seconds")
                    .arg(describe(UserSession::storedConnectionParams()), why));
            m_retry.start();
        }
        return true;
    }

    // A reconnection ran Main again: a refusal now ends the service as it would at start.
    void mainAgain()
    {
        // Reached through ServerMonitor's runMain hook, so a refusal found on reconnection exits
        // the event loop with the refusal's status.
        if (!start())
            QCoreApplication::exit(status);
    }

    void stop()
    {
        // Runs from the termination callback on the application thread: tells the service manager,
        // stops retrying, lets the engines stop between units of work and disconnects the links
        // before the loop exits.
        servicemanager::stopping();
        m_retry.stop();
        engines::stopAll();
        MainCommands::instance().disconnectBeforeExit();
        QCoreApplication::exit(status);
    }

private:
    void retry()
    {
        // The test answers later through the callback; start runs only if the server answered and
        // the timer is still active, which stop or a successful start would have ended.
        ServerMonitor::instance().testServer([this](bool answers) {
            if (answers && m_retry.isActive() && !start())
                QCoreApplication::exit(status);
        });
    }

    QTimer m_retry;
};

// The running service (it lives on runService's stack) for the hooks and signals that reach it;
// one service face per process.
Service *g_service = nullptr;
// Makes the window hook below run its work once; later requests return at once.
bool g_started = false;

// The service's answers to what the engines ask, and the work the windows' creation steps
// would start.
void installHooks()
{
    AppHooks &hooks = AppHooks::instance();
    // The engines call this where the windowed face would create its windows; here it starts the
    // polls and, in socket mode, connects.
    hooks.ensureMainAndMessageWindows = [] {
        if (g_started)
            return;
        g_started = true;
        SetWithoutSPState(1); // "w/o SP" as the message window opens
        engines::startPolls();
        // Socket mode: the workstations are connected at once, as the connect dialog does by
        // itself with automatic start (there is nobody to press Connect).
        if (!gblConnectionMode)
            MainCommands::instance().Connect();
    };
    hooks.showOrderGenerator = [] {
        OrderGenerator &g = engines::orderGenerator();
        g.loadItemFilters();
        if (!g.busy() && !g.Timer1.isActive() && g.autoStartVisible())
            g.tmrAS.start();
    };
    MainCommands &commands = MainCommands::instance();
    // Stands in for the connect dialog: the engine loads the stored choices and confirms them with
    // nobody asked; false when Connect would be disabled.
    commands.runConnectDialog = [] {
        ConnectDialogEngine engine;
        engine.load();
        if (!engine.connectEnabled())
            return false;
        engines::links().choices = engine.confirm();
        return true;
    };
    // Warnings go to the message box and the log; the title argument is dropped.
    commands.warn = [](const QString &text, const QString &) { DisplayAndLogError(text); };
    // g_service is null before run sets it and after it clears it, so a reconnection outside that
    // span does nothing.
    ServerMonitor::instance().runMain = [] {
        if (g_service)
            g_service->mainAgain();
    };
}

bool showBodies()
{
    return settingBoolean(kAppProgram, QStringLiteral("Service"), QStringLiteral("ShowMessageBodies"), false);
}

} // namespace

// The missing-setting check comes before anything touches the database, the echo is set before the
// engines write, and the service's hooks are installed after engines::install has wired the
// engines.
int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgramTitle);
    programDirectory(); // created at start-up

    const QString missing = missingSetting();
    if (!missing.isEmpty()) {
        say(missing);
        return kExitSetting;
    }
    // The message box echoes to standard output; message bodies go with it only when
    // Service/ShowMessageBodies is true.
    MessageBox::instance().setEchoToStdout(true, showBodies());
    PrepareDatabaseClient();
    engines::install();
    installHooks();
    Service service;
    g_service = &service;
    // Created before start, so a signal during a long sign-in is recorded and its guard can end
    // the process after the grace period.
    TerminationSignals termination([&service] { service.stop(); });
    say(QStringLiteral("starting on ") + describe(UserSession::storedConnectionParams()));
    servicemanager::Watchdog watchdog;
    int status = kExitStopped;
    // The event loop runs only when start succeeded and no signal came meanwhile; otherwise
    // start's status is returned.
    if (service.start() && !TerminationSignals::requested())
        status = app.exec();
    else
        status = service.status;
    // With a signal recorded and no refusal status, the engines are stopped and the links
    // disconnected here, which also covers a signal that came before the loop ran and so never
    // reached stop.
    if (TerminationSignals::requested() && status == kExitStopped) {
        engines::stopAll();
        MainCommands::instance().disconnectBeforeExit();
    }
    // Cleared before the Service on this stack goes away, so the runMain hook cannot reach it.
    g_service = nullptr;
    servicemanager::stopping();
    FlushCommLog();
    MessageBox::instance().flushEcho();
    if (status == kExitStopped)
        say(QStringLiteral("stopped"));
    return status;
}

// ---------------------------------------------------------------------------------------
// relayon --check

namespace {

// Collects the check's printed lines; only fail counts toward the exit status, and warnings are
// printed without failing the check.
struct Checker {
    int failures = 0;

    void line(const QString &what, const QString &result)
    {
        const QByteArray bytes = (what + QStringLiteral(": ") + result + u'\n').toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }
    void ok(const QString &what, const QString &detail) { line(what, QStringLiteral("OK, ") + detail); }
    void warn(const QString &what, const QString &detail) { line(what, QStringLiteral("WARNING, ") + detail); }
    void fail(const QString &what, const QString &detail)
    {
        ++failures;
        line(what, QStringLiteral("FAILED, ") + detail);
    }

    // A directory passes only when it exists and can be written; a path that does not exist is
    // reported as not a directory.
    void directory(const QString &what, const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isDir())
            fail(what, path + QStringLiteral(" is not a directory"));
        else if (!info.isWritable())
            fail(what, path + QStringLiteral(" cannot be written"));
        else
            ok(what, path);
    }
};

} // namespace

// Prints one line per finding on standard output and returns 0 or kExitCheckFailed; the sign-in is
// tried even after a settings failure, so one run prints every finding.
int check(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgramTitle);
    Checker c;

    c.line(QStringLiteral("settings"), settingsFile(kAppProgram));
    const QString missing = missingSetting();
    if (!missing.isEmpty())
        c.fail(QStringLiteral("settings"), missing);
    for (const NumberSetting &setting : numberSettings()) {
        const QString problem = numberSettingProblem(kAppProgram, setting);
        if (!problem.isEmpty())
            c.fail(QStringLiteral("settings"), problem + QStringLiteral(" in \"") + settingsFile(kAppProgram) + u'"');
    }

    const ConnectionParams params = UserSession::storedConnectionParams();
    PrepareDatabaseClient();
    const QString user = ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserName"));
    Login(); // no dialog: the stored operator only
    if (gblUser && gblUser->Connected()) {
        c.ok(QStringLiteral("sign-in"), QStringLiteral("operator \"%1\" on %2").arg(user, describe(params)));
        try {
            // Revenues load only after a successful sign-in, as a test that the database answers
            // queries; an exception becomes a failure line.
            LoadRevenues();
            c.ok(QStringLiteral("revenues"), QString::number(gblRevenues.size()) + QStringLiteral(" radiology revenues"));
        } catch (const std::exception &e) {
            c.fail(QStringLiteral("revenues"), errorDescription(e));
        }
    } else {
        const UserSession::Failure failure = gblUser ? gblUser->failure() : UserSession::Failure::Unreachable;
        const QString why = gblUser ? gblUser->lastError() : QString();
        const int refused = refusal(failure);
        c.fail(QStringLiteral("sign-in"),
               refused ? refusalText(refused).arg(user, why)
                       : QStringLiteral("%1 cannot be reached: %2").arg(describe(params), why));
    }

    LoadSettings(); // the values only: no face is installed
    c.line(QStringLiteral("mode"), gblConnectionMode ? QStringLiteral("file transfer") : QStringLiteral("socket"));
    c.directory(QStringLiteral("results directory"), gblResultDir);
    if (gblConnectionMode) {
        c.directory(QStringLiteral("requests directory"), gblRequestDir);
        c.directory(QStringLiteral("completed directory"), gblCompletedDir);
    }
    if (gblMoveFile)
        c.directory(QStringLiteral("archive directory"), gblMoveFileDir);

    // Port problems are only warnings here, so they never change the exit status.
    if (!gblConnectionMode) {
        QTcpServer probe;
        // toUShort gives 0 for text that is not a valid port number.
        const quint16 port = gblResultPort.toUShort();
        if (probe.listen(QHostAddress::Any, port))
            c.ok(QStringLiteral("result port"), QStringLiteral("%1 can be listened on").arg(port));
        else
            c.warn(QStringLiteral("result port"),
                   QStringLiteral("%1: %2 (a running Relayon holds it?)").arg(port).arg(probe.errorString()));
        probe.close();
        QTcpSocket link;
        link.connectToHost(gblHostIP.trimmed(), gblRequestPort.toUShort());
        // Waits at most 3 seconds for the host to accept.
        if (link.waitForConnected(3000))
            c.ok(QStringLiteral("request port"), QStringLiteral("%1[%2] answers").arg(gblHostIP, gblRequestPort));
        else
            c.warn(QStringLiteral("request port"),
                   QStringLiteral("%1[%2]: %3").arg(gblHostIP, gblRequestPort, link.errorString()));
        link.abort();
    }
    // The lines went through stdio's buffer, so it is flushed before returning.
    std::fflush(stdout);
    return c.failures ? kExitCheckFailed : 0;
}

} // namespace service
