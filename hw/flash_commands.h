// The EEPROM's software command sequences: identification, chip erase and page programming.
#pragma once

#include <cstdint>

#include "hw/eeprom_parts.h"

namespace hw {

// The profile of the part identified last, and how long its chip erase may be polled.
extern FlashProfile flashProfile;
extern std::uint32_t eraseBoundMs;

// Back to the profile in force before any identification.
void ResetFlashProfile();

EepromId IdentifyEeprom();
int EraseEeprom();
int ProgramPage(const std::uint8_t* data, RomOffset offset, EepromId id);

}  // namespace hw
