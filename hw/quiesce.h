// Quiescing an adapter around EEPROM access: screen off, engine stopped, gate closed.
#pragma once

#include "hw/rom_window.h"

namespace hw {

void QuiesceCard(RomWindow& window);
void ResumeCard(RomWindow& window);
// Returns at the (n + 1)-th end of a vertical retrace, or after one second at the latest.
void WaitRetraces(int n);

}  // namespace hw
