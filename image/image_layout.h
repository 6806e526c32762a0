// Sizes of an EEPROM image and the offsets of the fields that identify a BIOS image.
#pragma once

#include <cstdint>

namespace image {

constexpr std::uint32_t kBlockSize = 128;
constexpr std::uint32_t kImageSize = 131072;
constexpr std::uint32_t kBlockCount = kImageSize / kBlockSize;

// An image file's identity is read from its first 512 bytes only.
constexpr std::uint32_t kHeaderSize = 512;

constexpr std::uint32_t kSizeByteOffset = 0x02;
constexpr std::uint32_t kChecksumByteOffset = 0x17;
constexpr std::uint32_t kPciDataOffsetField = 0x18;
constexpr std::uint32_t kMemoryConfigOffset = 0x48;
constexpr std::uint32_t kChipTypeOffset = 0x4C;
constexpr std::uint32_t kVersionTableOffsetField = 0x58;

}  // namespace image
