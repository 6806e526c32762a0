// The simulated PC's event log: the host's event log on the machine's virtual clock.
#pragma once

#include "platform/host/event_log.h"
#include "platform/sim/clock.h"

namespace sim {

using Json = host::Json;
using host::EventLog;

}  // namespace sim
