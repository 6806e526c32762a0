// The EEPROM's software command sequences: identification, chip erase and page programming.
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

EepromId IdentifyEeprom();
int EraseEeprom();
int ProgramPage(const std::uint8_t* data, std::uint32_t offset, EepromId id);

}  // namespace hw
