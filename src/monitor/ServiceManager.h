#pragma once
// What the service tells the service manager (systemd's notification socket, NOTIFY_SOCKET):
// that it is ready, that it is stopping, and, from its event loop, that it is alive (the
// watchdog: a process that stops saying so is restarted). Without a service manager every call
// does nothing.

#include <QObject>
#include <QString>
#include <QTimer>

namespace servicemanager {

void ready(const QString &status);
void stopping();

// Sends the keep-alive at half the interval the service manager asks for (WatchdogSec=), from a
// timer of the event loop: a loop that hangs stops it.
class Watchdog : public QObject {
public:
    explicit Watchdog(QObject *parent = nullptr);
    bool enabled() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace servicemanager
