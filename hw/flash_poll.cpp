// Waiting for the EEPROM to finish an embedded operation: while it runs, bit 7 of every read is
// the complement of bit 7 of the byte being written, and bit 5 rises when the part gives up.
#include "hw/flash_poll.h"

#include "hw/flash_access.h"
#include "hw/flash_commands.h"

#include "interface/platform.h"

namespace hw {
namespace {

constexpr std::uint8_t kDataBit = 0x80;
constexpr std::uint8_t kTimeLimitBit = 0x20;

}  // namespace

std::uint64_t PollBoundUs(PollKind kind) {
  const std::uint64_t base =
      kind == PollKind::kErase ? std::uint64_t{eraseBoundMs} * 1000 : kProgramPollBoundUs;
  return base * flashProfile.pollLimit / kStandardPollLimit;
}

int PollDataFor(PollKind kind, std::uint8_t expected, RomOffset offset) {
  platform::Platform& host = platform::Host();
  const std::uint8_t wanted = expected & kDataBit;
  // A part that neither finishes nor raises bit 5 (missing, write-protected, dead) must not hold
  // the program: polling past the bound counts as a failed operation.
  const std::uint64_t deadline = host.MonotonicMicroseconds() + PollBoundUs(kind);
  for (;;) {
    const std::uint8_t status = ReadRomByte(offset);
    if ((status & kDataBit) == wanted)
      return 1;
    if ((status & kTimeLimitBit) != 0) {
      // Bit 7 and bit 5 can change together as the operation ends: only a second read tells a
      // late success from a real time-out.
      return (ReadRomByte(offset) & kDataBit) == wanted ? 1 : 0;
    }
    if (host.MonotonicMicroseconds() >= deadline)
      return 0;
  }
}

int PollData(std::uint8_t expected, RomOffset offset) {
  return PollDataFor(PollKind::kProgram, expected, offset);
}

}  // namespace hw
