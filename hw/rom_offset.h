// An offset into the adapter's 128 KB EEPROM window. It has its own type so that an offset and
// a data byte, or an offset and a configuration address, cannot change places in a call.
#pragma once

#include <cstdint>

namespace hw {

struct RomOffset {
  std::uint32_t value = 0;

  constexpr RomOffset() = default;
  constexpr explicit RomOffset(std::uint32_t bytes) : value(bytes) {}
  friend constexpr RomOffset operator+(RomOffset offset, std::uint32_t bytes) {
    return RomOffset(offset.value + bytes);
  }
  friend constexpr bool operator==(RomOffset, RomOffset) = default;
};

}  // namespace hw
