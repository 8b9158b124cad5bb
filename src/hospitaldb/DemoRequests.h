#pragma once
// More work for a demo hospital: its pending radiology requests copied (same patient, visit,
// doctor, examination and nurse log book entry; new request numbers, each the copy's number
// before the demo number) until about target requests are pending. For benchmarks, the
// crash-safety test and longer demos.

#include "Hospital.h"

namespace hospitaldb {

// Returns the number of requests pending afterwards (0 when the hospital had none to copy).
int addDemoRequests(Hospital &hospital, int target);

// The requests the order generator's default listing would take now.
int pendingDemoRequests(Hospital &hospital);

} // namespace hospitaldb
