// Reading a BIOS image's identity from memory or from the adapter's EEPROM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/version_info.h"

namespace image {

// image: imageSize bytes of an image in memory, or null to read the EEPROM of the adapter
// whose RomWindow is open (quiesced around the reads). No read leaves the given bytes.
void ReadVersionInfo(const std::uint8_t* image, std::size_t imageSize, VersionInfo& info);

}  // namespace image
