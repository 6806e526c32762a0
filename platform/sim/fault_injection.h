// Gives a machine's devices the faults of a list of faults, in the notation (fault_notation.h).
#pragma once

#include <string>
#include <vector>

#include "platform/sim/dos.h"
#include "platform/sim/event_log.h"
#include "platform/sim/hardware.h"

namespace sim {

// Throws std::invalid_argument for a fault that cannot be read, or that names an
// adapter the machine does not have.
void InjectFaults(const std::vector<std::string>& faults, Dos& dos, Hardware& hardware,
                  EventLog& events);

}  // namespace sim
