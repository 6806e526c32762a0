// The adapter's EEPROM window and register window.
#pragma once

#include <cstdint>

#include "interface/platform.h"

namespace hw {

struct RomWindow {
  platform::LinearAddress rom;   // the 128 KB EEPROM window, kNoMapping when refused
  platform::LinearAddress regs;  // the 8 KB register window, kNoMapping without register steps
  std::uint32_t runRegA;
  std::uint32_t runRegB;
  std::uint32_t gateReg;  // 0: none
  std::uint32_t gateMask;
};

// The one access context, shared by everything that touches the EEPROM.
extern RomWindow romWindow;

void ResetRomWindow();

// 0 on success, 1 when the EEPROM window cannot be mapped.
int MapRomWindow(int index);
// Maps the register window into window.regs (null when refused), clears the profile and adds
// enableBits to the command word found at discovery. Returns 0.
int OpenCard(int index, std::uint32_t enableBits, RomWindow& window);
void SetRegisterProfile(std::uint32_t pciId, RomWindow& window);
// Restores the command word found at discovery and releases the register window; the ROM BAR and
// the EEPROM window stay as MapRomWindow left them. Returns the release's result.
int CloseCard(int index, RomWindow& window);

}  // namespace hw
