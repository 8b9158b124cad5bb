/*
 * Keeps the process's one ServerMonitor on the application's thread and turns database errors into
 * an alarm, a blinking warning and, when automatic reconnection is on, a retry every 3000 ms. Each
 * public entry first asks onOwnThread and, from any other thread, queues itself to run again on
 * the monitor's thread, so timers and flags are touched on that thread only. testServer hands the
 * connection test to ServerProbe's thread and brings the outcome back through a queued call that
 * clears m_testing before done runs. reconnectTick, manualReconnect and signInLater all go through
 * testServer and so share its one-test-at-a-time rule.
 */
#include "ServerMonitor.h"

#include "CommLog.h"
#include "Globals.h"
#include "Metrics.h"
#include "ServerProbe.h"
#include "Startup.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// Runs f on the monitor's thread: now when called there, later otherwise.
template <typename F>
bool onOwnThread(QObject *owner, F &&f)
{
    // False tells the caller it is already on the owner's thread and should go on inline; on true
    // the caller must return at once, or the work would be done twice.
    if (QThread::currentThread() == owner->thread())
        return false;
    // The lambda runs only when the owner's event loop next processes events, and re-enters the
    // same method, which then finds itself on the right thread.
    QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
    return true;
}

} // namespace

ServerMonitor &ServerMonitor::instance()
{
    static ServerMonitor monitor; // one database server per process: its alarm, warning and reconnection timers
    return monitor;
}

ServerMonitor::ServerMonitor()
{
    // The monitor lives on the application's thread whichever thread asks for it first.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The timers are plain members with no parent, so moving the monitor does not move them;
        // each is moved too, because a QTimer is started and stopped from the thread it belongs
        // to.
        moveToThread(app->thread());
        for (QTimer *t : {&tmrAlarm, &tmrWarning, &tmrReconnectServer})
            t->moveToThread(app->thread());
    }
    tmrAlarm.setInterval(2000);
    tmrWarning.setInterval(500);
    tmrReconnectServer.setInterval(3000);
    connect(&tmrAlarm, &QTimer::timeout, this, &ServerMonitor::alarmTick);
    // Each 500 ms tick flips the panel, so one full on-and-off blink takes 1000 ms.
    connect(&tmrWarning, &QTimer::timeout, this, [this] { setPanelVisible(!m_panelVisible); });
    connect(&tmrReconnectServer, &QTimer::timeout, this, &ServerMonitor::reconnectTick);
}

void ServerMonitor::setPanelVisible(bool visible)
{
    // Equal values return early so warningVisibleChanged fires only on a real change, e.g. not for
    // Show_Warning_Symbol(false) while the panel is already hidden.
    if (m_panelVisible == visible)
        return;
    m_panelVisible = visible;
    emit warningVisibleChanged(visible);
}

namespace {

// Switches a timer on; one that runs already keeps its countdown (errors that come quicker
// than its interval must not put its tick off for ever).
void keepRunning(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

} // namespace

void ServerMonitor::Show_Warning_Symbol(bool enable)
{
    if (onOwnThread(this, [this, enable] { Show_Warning_Symbol(enable); }))
        return;
    // Enabling shows the panel at once and lets the blink timer take over; disabling stops the
    // timer before hiding, so the panel ends hidden instead of at whatever phase the blink left
    // it.
    if (enable) {
        keepRunning(tmrWarning);
        setPanelVisible(true);
    } else {
        tmrWarning.stop();
        setPanelVisible(false);
    }
}

void ServerMonitor::stopAlarm()
{
    if (onOwnThread(this, [this] { stopAlarm(); }))
        return;
    tmrAlarm.stop();
}

void ServerMonitor::ringAlarm()
{
    if (onOwnThread(this, [this] { ringAlarm(); }))
        return;
    // Emitting directly plays one sound without touching tmrAlarm, so a running repeat keeps its
    // countdown.
    emit alarmTick();
}

void ServerMonitor::reportServerError(const QString &description, Told told)
{
    if (onOwnThread(this, [this, description, told] { reportServerError(description, told); }))
        return;
    // gblAlarmEnabled is read at every error, so an alarm switched off in the settings also stops
    // a timer left running by an earlier error.
    if (gblAlarmEnabled)
        keepRunning(tmrAlarm);
    else
        tmrAlarm.stop();
    // Already on the monitor's thread here, so the nested onOwnThread check returns false and the
    // warning is shown inline.
    Show_Warning_Symbol(true);
    // Without automatic reconnection this stops after the alarm and the warning, and the
    // description is not shown here whatever told says.
    if (!gblAutoReconnect)
        return;
    // A retry timer already running keeps its countdown, while the two messages below are shown
    // again at every reported error.
    keepRunning(tmrReconnectServer);
    DisplayMessage(kSourceRelayon, QStringLiteral("ATTEMPTING TO RECONNECT TO THE SERVER, PLEASE WAIT..."));
    DisplayMessage(kSourceRelayon,
                   QStringLiteral("During AUTOMATIC RECONNECTION, you might experience hanging of the RELAYON which is NORMAL."));
    if (told == Told::No)
        DisplayAndLogError(description);
}

void ServerMonitor::restore()
{
    // runMain and startTimers are set by the start-up; while either is an empty std::function it
    // is skipped and the rest still runs.
    metrics::reconnected();
    if (runMain)
        runMain();
    if (startTimers)
        startTimers();
    DisplayMessage(kSourceRelayon, QStringLiteral("Connection to server has been restored!..."));
    WriteCommLog(kRelayon, QStringLiteral("Connection to server has been restored! "), kLogError, kRelayon, kRelayon);
}

bool ServerMonitor::testServer(std::function<void(bool)> done)
{
    // A second caller gets false and its done is dropped, so a 3000 ms tick that arrives during a
    // slow login test simply passes.
    if (m_testing)
        return false;
    m_testing = true;
    // Captured by value into the probe job, so the probe thread works on its own copy of the
    // parameters.
    const ConnectionParams params = UserSession::storedConnectionParams(); // settings on this thread
    // The hook is copied into the job, so reassigning testServerConnection later does not affect a
    // test already queued; an empty hook makes the test report false.
    const std::function<bool(const ConnectionParams &)> test = testServerConnection;
    QPointer<ServerMonitor> self(this);
    const auto report = [self, done](bool answers) {
        if (self)
            QMetaObject::invokeMethod(self, [self, answers, done] {
                // m_testing is cleared before done runs, so done itself may start another test
                // without being refused.
                self->m_testing = false;
                done(answers);
            }, Qt::QueuedConnection);
    };
    // post fails only when the probe thread cannot be made; the false outcome then takes the same
    // queued path, so done still runs later on the monitor's thread and never inside this call,
    // and true is returned either way.
    if (!ServerProbe::instance().post([params, test, report] {
            const bool answers = test && test(params);
            metrics::serverTested(answers);
            report(answers);
        })) {
        metrics::serverTested(false);
        report(false);
    }
    return true;
}

void ServerMonitor::reconnectTick()
{
    testServer([this](bool answers) {
        // On success the retry timer stops before restore, so no further tick tests again while
        // the session is rebuilt; on failure the timer stays on and the next tick, 3000 ms later,
        // tries again.
        if (answers) {
            tmrReconnectServer.stop();
            restore();
        } else {
            DisplayMessage(kSourceRelayon, QStringLiteral("Connection to server has been disrupted!..."));
            WriteCommLog(kRelayon, QStringLiteral("Connection to server has been disrupted! "), kLogError, kRelayon,
                         kRelayon);
        }
    });
}

void ServerMonitor::manualReconnect()
{
    testServer([this](bool answers) {
        if (answers) {
            restore();
            // The manual path also hides the blinking warning after restoring.
            Show_Warning_Symbol(false);
        } else {
            DisplayAndLogError(QStringLiteral("Unable to establish connection to server!..."));
        }
    });
}

void ServerMonitor::signInLater()
{
    if (onOwnThread(this, [this] { signInLater(); }))
        return;
    // The flag merges the requests of a burst of failing units into one pending sign-in.
    if (m_signInWanted)
        return;
    m_signInWanted = true;
    // After the unit that asked: the server is tested on its own thread, and only a server
    // that answers is signed in to.
    QMetaObject::invokeMethod(this, [this] {
        const bool started = testServer([this](bool answers) {
            m_signInWanted = false;
            if (!answers)
                return; // the reconnection timer (or the operator) takes it from here
            Login();
            TraceError(QStringLiteral("ConnectDB : ") + (gblLoggedIn ? QStringLiteral("True") : QStringLiteral("False")));
        });
        if (!started)
            m_signInWanted = false; // a test under way restores the session itself
    }, Qt::QueuedConnection);
}

void ReportServerError(const QString &description, Told told)
{
    // Callers on any thread may use this, since reportServerError forwards itself to the monitor's
    // thread.
    ServerMonitor::instance().reportServerError(description, told);
}
