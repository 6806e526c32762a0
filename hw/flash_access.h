// The only way to the EEPROM: single accesses at offsets into the open ROM window.
#pragma once

#include <cstdint>

#include "hw/rom_offset.h"

namespace hw {

void WriteRomByte(std::uint8_t value, RomOffset offset);
std::uint8_t ReadRomByte(RomOffset offset);
std::uint16_t ReadRomWord(RomOffset offset);
std::uint32_t ReadRomDword(RomOffset offset);

void DelayMs(std::uint32_t ms);

}  // namespace hw
