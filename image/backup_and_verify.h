// Saving the on-card BIOS to the backup file, and comparing the EEPROM with an image source.
#pragma once

#include <cstdint>

#include "image/block_source.h"
#include "ui/status_codes.h"

namespace image {

// Fills 128 bytes from the open ROM window at offset, as 32 successive dword reads.
void ReadEepromBlock(std::uint8_t* destination, std::uint32_t offset);

// 0 when equal, else the 1-based position of the first differing byte.
std::uint32_t CompareBytes(const std::uint8_t* first, const std::uint8_t* second,
                           std::uint32_t count);

// 0, 0x00210031 (cannot create, or the new-image file is the backup file), 0x8021003B (a kept
// backup differs from the card: see KeptBackupAtRisk) or 0x00210034.
ui::StatusCode WriteBackup();
// 0, 0x00210033, 0x00210036, 0x80210032, 0x80210035 (the backup file ends early) or 0x80050013.
ui::StatusCode VerifyEeprom(ImageSource source);
void DeleteBackupFile();
// Whether the -f= file is VBXXXXXX: by its name as DOS opens it (NamesBackupFile), or because
// the platform finds both names reach one file (a link, a second name).
bool NewImageIsBackupFile();

}  // namespace image
