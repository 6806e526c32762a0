// What stops the simulated PC in the middle of the program: the keyboard controller pulsed the
// reset line, the power went, or the host asked the simulator to stop (a signal), which ends
// the run as a power loss does.
#pragma once

#include <cstdint>

#include "platform/host/stop_signals.h"

namespace sim {

struct MachineReset {};
struct PowerLoss {
  std::uint32_t page = 0;  // the EEPROM page whose programming the loss prevented
};
struct StopRequest {
  int signal;
};

// Called between two steps of the machine: a stop signal that arrived ends the run here.
inline void ThrowIfStopRequested() {
  if (const int signal = host::PendingStopSignal(); signal != 0)
    throw StopRequest{signal};
}

}  // namespace sim
