#pragma once

// identify() without its guard, for operations that identify as their first steps and take
// port failures with their own catch-all message. For reader/ only.

#include "reader/identify.h"
#include "reader/operation_guard.h"

namespace reader::detail {

// Command failures come back as Failures; port failures and a stop are thrown.
Outcome<Identity> identifySteps(SerialPort& port, IdentifyFor way, WorkflowEvents& events,
                                const StopWatch& stop);

}  // namespace reader::detail
