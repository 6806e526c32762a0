#pragma once

namespace control {

// Writes out the DOS buffers and pulses the processor's reset line through the keyboard
// controller. Returns only when the machine did not reset.
void RebootMachine();

}  // namespace control
