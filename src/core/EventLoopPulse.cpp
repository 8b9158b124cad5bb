/*
 * Keeps the moment of the application loop's last turn in atomics, so any thread can read it
 * without a lock. A timer parented to the application stores the steady-clock time every kPulseMs,
 * and heldMs subtracts that time from now. When the application is destroyed, both atomics are
 * reset, so a later application can start the pulse again.
 */
#include "EventLoopPulse.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace eventloop {
namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 0 means no pulse, so heldMs answers 0 before startPulse runs and after the application is gone.
std::atomic<qint64> g_lastTurn{0}; // 0: no pulse
std::atomic<bool> g_started{false};
std::atomic<int> g_maxHeldMs{5000};

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void startPulse()
{
    // The exchange lets only the first caller start the timer. A call from another thread returns
    // before it, leaving g_started unset.
    if (!onApplicationThread() || g_started.exchange(true))
        return;
    auto *timer = new QTimer(QCoreApplication::instance()); // lives as long as the application
    timer->setInterval(kPulseMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] { g_lastTurn.store(monotonicMs(), std::memory_order_relaxed); });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
        g_lastTurn.store(0);
        g_started.store(false);
    });
    // Set now so that heldMs counts from the start, instead of answering 0 until the first
    // timeout.
    g_lastTurn.store(monotonicMs(), std::memory_order_relaxed);
    timer->start();
}

int maxHeldByWaitsMs()
{
    return g_maxHeldMs.load(std::memory_order_relaxed);
}

void limitHeldByWaits(int ms)
{
    // Clamped to kPulseMs..5000: a request for 50 gives 100, and one for 8000 gives 5000.
    g_maxHeldMs.store(std::clamp(ms, kPulseMs, 5000), std::memory_order_relaxed);
}

qint64 heldMs()
{
    const qint64 last = g_lastTurn.load(std::memory_order_relaxed);
    // Only the application thread's own time counts as holding the loop.
    if (last == 0 || !onApplicationThread())
        return 0;
    return monotonicMs() - last;
}

} // namespace eventloop
