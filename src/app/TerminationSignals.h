#pragma once
// SIGTERM (the service manager stopping Relayon) and SIGINT (Ctrl+C on the terminal) close
// the main window as File, "E&xit" does: the workstations are disconnected, the engines stop
// between two units of work, and the process ends. The signal handler only writes a byte to a
// pipe; the work is done on the user-interface thread when the event loop reads it.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the user-interface thread, once per signal received.
    explicit TerminationSignals(std::function<void()> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    void received();
    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};
