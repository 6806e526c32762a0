// The BIOS image that the default machine's adapter carries: an older revision of the image
// built into the program, so that a first run has something to upgrade.
#pragma once

#include <cstdint>

namespace sim {

// 131,072 bytes, or null when the build has no such image (the part then starts blank).
const std::uint8_t* DefaultCardImage();

}  // namespace sim
