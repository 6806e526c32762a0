// The flash EEPROM command protocol: window accessors, identification, erase, programming.
#pragma once

#include <cstdint>

namespace hw {

// Device code in the high byte, manufacturer code in the low byte.
using EepromId = std::uint16_t;

struct FlashProfile {
  std::uint32_t pageDelayMs;
  std::uint16_t pollLimit;
  std::uint32_t firstUnlockAddress;
  std::uint32_t secondUnlockAddress;
};

extern FlashProfile flashProfile;

// Back to the profile in force before any identification.
void ResetFlashProfile();

void WriteRomByte(std::uint8_t value, std::uint32_t offset);
std::uint8_t ReadRomByte(std::uint32_t offset);
std::uint16_t ReadRomWord(std::uint32_t offset);
std::uint32_t ReadRomDword(std::uint32_t offset);

EepromId IdentifyEeprom();
int EraseEeprom();
int ProgramPage(const std::uint8_t* data, std::uint32_t offset, EepromId id);
// 1 when bit 7 at offset shows expected's bit 7; 0 when the part timed out or the poll ran past
// its time bound (hw/flash_poll.h).
int PollData(std::uint8_t expected, std::uint32_t offset);
void DelayMs(std::uint32_t ms);

}  // namespace hw
