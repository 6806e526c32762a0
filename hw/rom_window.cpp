// Placeholder: the ROM window comes with the hardware access layer.
#include "hw/rom_window.h"

namespace hw {

RomWindow romWindow;

void ResetRomWindow() { romWindow = RomWindow{}; }

}  // namespace hw
