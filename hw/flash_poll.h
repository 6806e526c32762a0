// The data poll: bit 7 read back until it shows the value written, within a time bound chosen by
// the operation polled.
#pragma once

#include <cstdint>

#include "hw/rom_offset.h"

namespace hw {

enum class PollKind { kProgram, kErase };

// The bounds at the standard pollLimit; the bound scales linearly with flashProfile.pollLimit, so
// doubling the limit doubles the time a poll may take.
constexpr std::uint16_t kStandardPollLimit = 11932;
// A page write cycle takes up to 20 ms, a byte program up to 200 us. The bound leaves more than
// 20 ms even on a clock that only advances in 55 ms timer ticks.
constexpr std::uint64_t kProgramPollBoundUs = 80000;
// A chip erase is polled for the identified part's eraseBoundMs (see kEepromParts).

// The time a poll of this kind may take under the current flashProfile, in microseconds.
std::uint64_t PollBoundUs(PollKind kind);

// 1 when bit 7 at offset shows expected's bit 7; 0 when the part timed out or the poll ran past
// its time bound.
int PollData(std::uint8_t expected, RomOffset offset);
// PollData with the bound of the given operation; PollData itself polls a program.
int PollDataFor(PollKind kind, std::uint8_t expected, RomOffset offset);

}  // namespace hw
