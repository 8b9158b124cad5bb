#pragma once
// SIGTERM (the service manager stopping Relayon) and SIGINT (Ctrl+C on the terminal): the
// program stops as File, "E&xit" does. The signal handler only records the signal and writes
// a byte to two pipes: the event loop reads one and runs onSignal on the application's thread
// (the workstations are disconnected, the engines stop between two units of work); a guard
// thread reads the other and, should the process still run graceMs later (the event loop
// blocked, or not yet running: a sign-in waiting for a login time-out), ends it at once.
// Ending it there loses nothing: every file is placed by a rename, every database change is a
// transaction, and the journals make a restart finish what was under way, as after a kill.

#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultGraceMs = 4000;

    // onSignal runs on the application's thread, once per signal received.
    explicit TerminationSignals(std::function<void()> onSignal, int graceMs = kDefaultGraceMs,
                                QObject *parent = nullptr);
    ~TerminationSignals() override;

    // A signal has come (also one that came before the event loop ran).
    static bool requested();

private:
    void received();
    void guard(int graceMs);
    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    std::thread m_guard;
};
