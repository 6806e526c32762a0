// Gives a machine's devices the faults of a list of faults, in the notation (fault_notation.h).
#pragma once

#include <string>
#include <vector>

#include "platform/sim/dos.h"
#include "platform/sim/event_log.h"
#include "platform/sim/fault_notation.h"
#include "platform/sim/flash_chip.h"
#include "platform/sim/hardware.h"

namespace sim {

// Adds a page-fail, stuck or write-protect fault to a part's faults; other kinds are left out.
void InjectEepromFault(const Fault& fault, FlashFaults& faults);

// Throws std::invalid_argument for a fault that cannot be read, or that names an
// adapter the machine does not have.
void InjectFaults(const std::vector<std::string>& faults, Dos& dos, Hardware& hardware,
                  EventLog& events);

}  // namespace sim
