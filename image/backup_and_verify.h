// Saving the on-card BIOS to the backup file, and comparing the EEPROM with an image source.
#pragma once

#include <cstdint>

#include "control/status_codes.h"
#include "image/block_source.h"

namespace image {

// Fills 128 bytes from the open ROM window at offset, as 32 successive dword reads.
void ReadEepromBlock(std::uint8_t* destination, std::uint32_t offset);

// 0 when equal, else the 1-based position of the first differing byte.
std::uint32_t CompareBytes(const std::uint8_t* first, const std::uint8_t* second,
                           std::uint32_t count);

control::StatusCode WriteBackup();
control::StatusCode VerifyEeprom(ImageSource source);
void DeleteBackupFile();

}  // namespace image
