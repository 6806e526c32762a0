// The rules by which a new image suits an adapter's BIOS: the programming job enforces them,
// the information job warns on them.
#pragma once

#include <cstdint>

#include "image/version_info.h"

namespace update {

// Bits 4 to 6 of the memory-configuration word describe the card's memory.
constexpr std::uint16_t kMemoryConfigBits = 0x70;

inline bool MemoryConfigMatches(const image::VersionInfo& a, const image::VersionInfo& b) {
  return ((a.memoryConfig ^ b.memoryConfig) & kMemoryConfigBits) == 0;
}

inline bool ChipTypeMatches(const image::VersionInfo& a, const image::VersionInfo& b) {
  return a.chipType == b.chipType;
}

}  // namespace update
