// The only way to the EEPROM: single accesses at offsets into the open ROM window.
#pragma once

#include <cstdint>

namespace hw {

void WriteRomByte(std::uint8_t value, std::uint32_t offset);
std::uint8_t ReadRomByte(std::uint32_t offset);
std::uint16_t ReadRomWord(std::uint32_t offset);
std::uint32_t ReadRomDword(std::uint32_t offset);

void DelayMs(std::uint32_t ms);

}  // namespace hw
