// The identity of a BIOS image, read from memory or from the adapter's EEPROM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/status_codes.h"

namespace image {

constexpr std::uint32_t kTextCapacity = 80;

struct VersionInfo {
  char* nameText;                // 81-byte buffer
  std::uint32_t nameLength;      // capacity on entry, length (or 0) on return
  char* revisionText;            // 81-byte buffer
  std::uint32_t revisionLength;  // capacity on entry, length (or 0) on return
  std::uint32_t pciId;
  std::uint16_t memoryConfig;
  std::uint16_t chipType;
};

extern VersionInfo newImageInfo;   // the new image's, filled once by LoadNewImageInfo
extern VersionInfo cardImageInfo;  // the adapter's, refilled for each adapter

// Both records back to their start: empty buffers, capacities 80, zero words.
void ResetVersionInfo();

}  // namespace image
