#pragma once
// How long the application's event loop has been held by the work in hand: the loop notes
// each of its turns (a timer of its own), and any thread may ask how long ago the last one
// was. A wait that may be cut short (a statement waiting for another connection's lock) asks
// it, so that no lock held elsewhere keeps the loop from the service manager's keep-alive and
// the monitoring for long; the work then fails as busy and waits for its retry.
//
// One pulse for the process, started on the application's thread by whoever first needs it.

#include <QtGlobal>

namespace eventloop {

// Starts the pulse (from the application's thread; once; nothing without an application).
void startPulse();
// On the application's thread: milliseconds since the loop's last turn, to within a turn of
// the pulse (kPulseMs). On any other thread, or with no pulse: 0.
qint64 heldMs();

inline constexpr int kPulseMs = 100;
// The longest the loop is held in all by waits that can be cut short: 5 s, or less where the
// service manager's watchdog asks for a keep-alive sooner (set by the watchdog).
int maxHeldByWaitsMs();
void limitHeldByWaits(int ms);

} // namespace eventloop
