// What a read that no device answers returns on a PC: the data lines float high.
#pragma once

#include <cstdint>

namespace host {

// All ones in the width's bytes (1, 2 or 4).
constexpr std::uint32_t AllOnes(int width) {
  return 0xFFFFFFFFu >> (32 - 8 * width);
}

}  // namespace host
