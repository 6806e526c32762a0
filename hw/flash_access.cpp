// The only way to the EEPROM: single volatile accesses through the open ROM window.
#include "hw/flash_access.h"

#include "hw/rom_window.h"

namespace hw {

void WriteRomByte(std::uint8_t value, RomOffset offset) {
  platform::Host().Store8(romWindow.rom + offset.value, value);
}

std::uint8_t ReadRomByte(RomOffset offset) {
  return platform::Host().Load8(romWindow.rom + offset.value);
}

std::uint16_t ReadRomWord(RomOffset offset) {
  return platform::Host().Load16(romWindow.rom + offset.value);
}

std::uint32_t ReadRomDword(RomOffset offset) {
  return platform::Host().Load32(romWindow.rom + offset.value);
}

void DelayMs(std::uint32_t ms) {
  platform::Host().DelayMs(ms);
}

}  // namespace hw
