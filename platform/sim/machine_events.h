// What a device throws when the machine stops running the program: the keyboard controller
// pulsed the reset line, or the power went.
#pragma once

namespace sim {

struct MachineReset {};
struct PowerLoss {};

}  // namespace sim
