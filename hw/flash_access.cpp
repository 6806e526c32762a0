// The only way to the EEPROM: single volatile accesses through the open ROM window.
#include "hw/flash_access.h"

#include "hw/rom_window.h"

namespace hw {

void WriteRomByte(std::uint8_t value, std::uint32_t offset) {
  platform::Host().Store8(romWindow.rom + offset, value);
}

std::uint8_t ReadRomByte(std::uint32_t offset) {
  return platform::Host().Load8(romWindow.rom + offset);
}

std::uint16_t ReadRomWord(std::uint32_t offset) {
  return platform::Host().Load16(romWindow.rom + offset);
}

std::uint32_t ReadRomDword(std::uint32_t offset) {
  return platform::Host().Load32(romWindow.rom + offset);
}

void DelayMs(std::uint32_t ms) {
  platform::Host().DelayMs(ms);
}

}  // namespace hw
