#include "ServiceManager.h"

#include "EventLoopPulse.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace servicemanager {

void ready(const QString &status)
{
    const QByteArray text = "READY=1\nSTATUS=" + status.toUtf8();
    sd_notify(0, text.constData());
}

void stopping()
{
    sd_notify(0, "STOPPING=1");
}

Watchdog::Watchdog(QObject *parent) : QObject(parent)
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(int(std::max<uint64_t>(usec / 2000, 1)));
    // A keep-alive is due every half interval: a wait that holds the loop (a lock held on the
    // hospital) gives up within a quarter, so that the keep-alive is never a whole one late.
    eventloop::limitHeldByWaits(int(std::min<uint64_t>(usec / 4000, 5000)));
    connect(&m_timer, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
    m_timer.start();
    sd_notify(0, "WATCHDOG=1");
}

} // namespace servicemanager
