#include "control/reboot.h"

#include <cstdint>

#include "interface/platform.h"

namespace control {
namespace {
constexpr std::uint16_t kControllerStatusPort = 0x64;
constexpr std::uint16_t kControllerCommandPort = 0x64;
constexpr std::uint8_t kInputBufferFull = 0x02;
constexpr std::uint8_t kPulseResetLine = 0xFE;
// A working controller takes a command within microseconds; one that stays busy this long is
// stuck, and the command goes out regardless rather than the program hanging here.
constexpr std::uint64_t kControllerWaitUs = 1000000;
}  // namespace

void RebootMachine() {
  auto& host = platform::Host();
  host.DiskReset();
  const std::uint64_t start = host.MonotonicMicroseconds();
  while ((host.In8(kControllerStatusPort) & kInputBufferFull) != 0 &&
         host.MonotonicMicroseconds() - start < kControllerWaitUs) {
  }
  host.Out8(kControllerCommandPort, kPulseResetLine);
}

}  // namespace control
