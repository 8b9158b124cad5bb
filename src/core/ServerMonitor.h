#pragma once
// Database failures and their recovery: the alarm, the blinking reconnect warning of the
// message window, the automatic retry every 3000 ms and the manual reconnection. The message
// window binds its panel to warningVisible and plays the alarm on alarmTick.
//
// A test of the server opens a connection, which may wait for a login time-out: it runs on a
// thread of its own, so that nothing waits for it (the workstation links, a stop, the other
// timers); its outcome comes back to the monitor's thread. One test runs at a time; a tick that
// finds one under way lets it be. Signing in again happens here too, between two units of
// work, never inside one (a unit that finds the connection gone only says so, signInLater).
//
// Every member may be called from any thread: a call from another thread is carried out on
// the monitor's own.

#include "Database.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Whether the caller of ReportServerError has shown and logged the error's description itself
// (then the automatic reconnection does not show and log it a second time).
enum class Told { No, Already };

class ServerMonitor : public QObject {
    Q_OBJECT
public:
    static ServerMonitor &instance();

    QTimer tmrAlarm;           // 2000 ms: plays the alarm sound
    QTimer tmrWarning;         // 500 ms: blinks the reconnect panel
    QTimer tmrReconnectServer; // 3000 ms: tries the server again

    // What a reconnection runs, set by the start-up: a test connection with the stored
    // parameters (run on a thread of its own), Main, StartTimers.
    std::function<bool(const ConnectionParams &)> testServerConnection;
    std::function<void()> runMain;
    std::function<void()> startTimers;

    bool warningVisible() const { return m_panelVisible; }
    void Show_Warning_Symbol(bool enable);
    void stopAlarm();  // the alarm timer off
    void ringAlarm();  // the alarm sound once (alarmTick on the monitor's thread)
    void reportServerError(const QString &description, Told told = Told::No);
    void manualReconnect(); // the operator clicked the panel or pressed F5
    void reconnectTick();
    // A unit of work found the session's connection gone: once the server answers again,
    // sign in anew (after the unit, never inside it), and trace the outcome as ConnectDB does.
    void signInLater();
    bool testing() const { return m_testing; }
    // Tests the server with the stored parameters on a thread of its own; done runs on the
    // monitor's thread. False (and done never runs) when a test is already under way.
    bool testServer(std::function<void(bool answers)> done);

signals:
    void warningVisibleChanged(bool visible);
    void alarmTick(); // play "ringout.wav" once

private:
    ServerMonitor();
    void setPanelVisible(bool visible);
    void restore(); // Main again, the polls again, and the "restored" report
    bool m_panelVisible = false;
    bool m_testing = false;
    bool m_signInWanted = false;
};

// Run by every failing database or socket call, with the error's description.
void ReportServerError(const QString &description, Told told = Told::No);
