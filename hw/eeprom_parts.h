// Every EEPROM part the program knows, as one table: a new part is one row here (and one in
// the simulator's variant table, so that the tests drive it). All are 128 KB parts.
#pragma once

#include <cstdint>

#include "hw/rom_offset.h"

namespace hw {

// Device code in the high byte, manufacturer code in the low byte.
using EepromId = std::uint16_t;

struct FlashProfile {
  std::uint32_t pageDelayMs;
  std::uint16_t pollLimit;
  RomOffset firstUnlockAddress;
  RomOffset secondUnlockAddress;
};

enum class ProgramMethod {
  kPageWrite,   // the command, then the 128 bytes of a page loaded back to back
  kByteByByte,  // one command per byte, each polled to its end
};

struct EepromPart {
  EepromId id;
  // The maker's part number from the datasheet, for a person to read (all are 128 KB parts);
  // null where no datasheet names the identifier.
  const char* name;
  bool accepted;  // driven without -g
  FlashProfile profile;
  std::uint32_t identifyExitWaitMs;  // settling time after leaving identifier mode
  ProgramMethod method;
  bool erasedBeforeUpload;  // programming can only clear bits: the part is erased whole first
  // How long a chip erase may be polled at the standard pollLimit: far beyond the longest the
  // part's datasheet gives, and no longer, since a part that never finishes (write-protected,
  // dead) holds the run for all of it.
  std::uint32_t eraseBoundMs;
};

constexpr std::uint32_t kEepromBytes = 131072;

// Page-write parts erase the whole chip within 20 ms; fifty times that is still no wait.
constexpr std::uint32_t kPageWriteEraseBoundMs = 1000;
// The byte-program part's chip erase takes seconds; datasheets of its family give maxima of up
// to about 35 s. A part nobody knows (driven under -g) gets as long.
constexpr std::uint32_t kSlowEraseBoundMs = 60000;

constexpr FlashProfile kStandardProfile = {10, 11932, RomOffset(0x5555), RomOffset(0x2AAA)};

inline constexpr EepromPart kEepromParts[] = {
    {.id = 0x351F,
     .name = "AT29LV010A",
     .accepted = true,
     .profile = {20, 23864, RomOffset(0x5555), RomOffset(0x2AAA)},
     .identifyExitWaitMs = 20,
     .method = ProgramMethod::kPageWrite,
     .erasedBeforeUpload = false,
     .eraseBoundMs = kPageWriteEraseBoundMs},
    {.id = 0x2320,
     .name = "M29W010B",
     .accepted = true,
     .profile = {0, 11932, RomOffset(0x555), RomOffset(0x2AA)},
     .identifyExitWaitMs = 1,
     .method = ProgramMethod::kByteByByte,
     .erasedBeforeUpload = true,
     .eraseBoundMs = kSlowEraseBoundMs},
    {.id = 0x08BF,
     .name = "SST29LE010",
     .accepted = true,
     .profile = kStandardProfile,
     .identifyExitWaitMs = 10,
     .method = ProgramMethod::kPageWrite,
     .erasedBeforeUpload = false,
     .eraseBoundMs = kPageWriteEraseBoundMs},
    {.id = 0x9FDF,
     .name = nullptr,
     .accepted = true,
     .profile = kStandardProfile,
     .identifyExitWaitMs = 10,
     .method = ProgramMethod::kPageWrite,
     .erasedBeforeUpload = false,
     .eraseBoundMs = kPageWriteEraseBoundMs},
    // What a part that shows its array instead of its identifier gives: the expansion-ROM
    // signature of the image it holds. Nothing tells which part it is, so its erase may take
    // as long as an unknown part's.
    {.id = 0xAA55,
     .name = nullptr,
     .accepted = true,
     .profile = kStandardProfile,
     .identifyExitWaitMs = 10,
     .method = ProgramMethod::kPageWrite,
     .erasedBeforeUpload = false,
     .eraseBoundMs = kSlowEraseBoundMs},
};

// Any identifier that has no row: driven, under -g, as a standard page-write part.
inline constexpr EepromPart kUnknownEeprom = {.id = 0,
                                              .name = nullptr,
                                              .accepted = false,
                                              .profile = kStandardProfile,
                                              .identifyExitWaitMs = 10,
                                              .method = ProgramMethod::kPageWrite,
                                              .erasedBeforeUpload = false,
                                              .eraseBoundMs = kSlowEraseBoundMs};

constexpr const EepromPart& EepromPartOf(EepromId id) {
  for (const auto& part : kEepromParts) {
    if (part.id == id)
      return part;
  }
  return kUnknownEeprom;
}

// The part whose profile is in force until the first identification.
constexpr EepromId kStartPart = 0x351F;

constexpr bool IsAcceptedEeprom(EepromId id) {
  return EepromPartOf(id).accepted;
}
constexpr bool ErasesBeforeUpload(EepromId id) {
  return EepromPartOf(id).erasedBeforeUpload;
}
constexpr bool ProgramsByteByByte(EepromId id) {
  return EepromPartOf(id).method == ProgramMethod::kByteByByte;
}

}  // namespace hw
