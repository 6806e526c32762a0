#include "image/bios_check.h"

#include <cstdint>

#include "hw/flash_access.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "image/image_layout.h"

namespace image {
namespace {

constexpr std::uint16_t kExpansionRomSignature = 0xAA55;  // bytes 0x55, 0xAA
constexpr std::uint32_t kSizeUnit = 512;

// The bytes of the first size blocks add up to 0 modulo 256, the checksum byte included.
// size is at most 255 blocks (130,560 bytes), so every dword read lies inside the window.
bool BlocksSumToZero(std::uint32_t size) {
  std::uint8_t sum = 0;
  for (std::uint32_t offset = 0; offset < size * kSizeUnit; offset += 4) {
    const std::uint32_t word = hw::ReadRomDword(hw::RomOffset(offset));
    sum = static_cast<std::uint8_t>(sum + (word & 0xFF) + (word >> 8 & 0xFF) + (word >> 16 & 0xFF) +
                                    (word >> 24));
  }
  return sum == 0;
}

bool Check() {
  if (hw::ReadRomWord(hw::RomOffset(0)) != kExpansionRomSignature)
    return false;
  // A size byte of 0 would have the image file's test read on past the end: past the window
  // here, so it fails.
  const std::uint32_t size = hw::ReadRomByte(hw::RomOffset(kSizeByteOffset));
  static_assert(255 * kSizeUnit <= kImageSize);
  return size != 0 && BlocksSumToZero(size);
}

}  // namespace

bool OnCardBiosIntact() {
  hw::QuiesceCard(hw::romWindow);
  const bool intact = Check();
  hw::ResumeCard(hw::romWindow);
  return intact;
}

}  // namespace image
