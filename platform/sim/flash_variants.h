// The flash EEPROM parts a simulated adapter can carry: one behaviour (flash_chip.h), the
// differences between the parts as data. Timings are typical values from each part's
// datasheet, always below the datasheet's maximum, so that a program which waits the
// datasheet's worst case always sees the operation finished.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sim/clock.h"

namespace sim {

enum class ProgramMethod : std::uint8_t {
  kNone,         // answers no command at all: always reads its array
  kPageWrite,    // 128-byte sectors: loads, then one internally timed erase-and-write cycle
  kByteProgram,  // one byte per command; programming can only clear bits
};

enum class DataProtection : std::uint8_t {
  kNone,        // every store is a command cycle; plain stores never write
  kAlways,      // writes only through the AA/55/A0 sequence, from the factory on
  kOnFirstUse,  // shipped unprotected (a plain store starts a page load); the AA/55/A0
                // sequence turns the protection on, the disable sequence turns it off, and
                // the state is kept in the part like its array, across power cycles
};

// What a page write leaves in the bytes of its sector that were not loaded.
enum class UnloadedBytes : std::uint8_t {
  kErased,         // the cycle erases the whole sector first: 0xFF
  kIndeterminate,  // no value promised: the model gives the complement of the old byte
};

struct FlashVariant {
  std::string_view name;  // as machine.json names the part: the identifier word, or "none"
  std::uint8_t manufacturer;
  std::uint8_t device;
  ProgramMethod method;
  DataProtection protection;
  UnloadedBytes unloaded;      // page write only
  std::uint32_t commandMask;   // the address bits the command decoder compares
  std::uint32_t unlockFirst;   // receives 0xAA and the command byte
  std::uint32_t unlockSecond;  // receives 0x55
  bool singleReset;            // a lone 0xF0 store anywhere returns to read mode
  bool sdpDisableCommand;      // AA/55/80/AA/55/20 turns the data protection off
  // DQ5 rises when an embedded operation exceeds its limit, and the part then shows status
  // until the reset command. Without it, a failing write ends in its normal time.
  bool hasTimeoutBit;
  std::uint64_t loadWindowNs;    // page write: the next load must come within this time
  std::uint64_t programNs;       // one page write cycle, or one byte program
  std::uint64_t programLimitNs;  // the datasheet maximum: a part with DQ5 gives up here
  std::uint64_t chipEraseNs;
  // Byte-program part: AA/55/80/AA/55 then 0x30 at an address inside a block erases that
  // block, once the command's time-out has passed. 0: the part has no block erase.
  std::uint32_t blockSize = 0;
  std::uint64_t blockEraseNs = 0;
};

constexpr std::uint64_t kNsPerS = 1000 * kNsPerMs;

// 0x351F: 3 V page-write part: byte-load window 150 us, sector write cycle at most 20 ms,
//   chip erase 20 ms; programmed only through the protected write ("software protected
//   programming"), and a byte of a sector that was not loaded is indeterminate.
// 0x08BF: page-write part shipped with its software data protection off; the first protected
//   write turns it on, the six-byte sequence AA/55/80/AA/55/20 off, and it lasts across power
//   cycles. A load must follow within 100 us (the write starts by 200 us at the latest),
//   page write 5 ms typical (10 ms maximum), chip erase 20 ms. The write cycle erases the
//   whole page and writes the page buffer: bytes not loaded read 0xFF.
// 0x9FDF: a generic part that behaves as 0x08BF.
// 0x2320: byte-program part, commands decoded on A10-A0; byte program 10 us typical
//   (200 us maximum), chip erase a few seconds; eight 16 KB blocks, each erasable alone
//   (0.8 s, the family's typical block erase, after the 50 us time-out of the command). A
//   failed program or erase sets the error bit DQ5 while DQ7 and DQ6 still show the
//   operation running, until the reset command.
inline constexpr FlashVariant kFlashVariants[] = {
    {.name = "0x351F",
     .manufacturer = 0x1F,
     .device = 0x35,
     .method = ProgramMethod::kPageWrite,
     .protection = DataProtection::kAlways,
     .unloaded = UnloadedBytes::kIndeterminate,
     .commandMask = 0x7FFF,
     .unlockFirst = 0x5555,
     .unlockSecond = 0x2AAA,
     .singleReset = false,
     .sdpDisableCommand = false,
     .hasTimeoutBit = false,
     .loadWindowNs = 150 * kNsPerUs,
     .programNs = 10 * kNsPerMs,
     .programLimitNs = 20 * kNsPerMs,
     .chipEraseNs = 20 * kNsPerMs},
    {.name = "0x08BF",
     .manufacturer = 0xBF,
     .device = 0x08,
     .method = ProgramMethod::kPageWrite,
     .protection = DataProtection::kOnFirstUse,
     .unloaded = UnloadedBytes::kErased,
     .commandMask = 0x7FFF,
     .unlockFirst = 0x5555,
     .unlockSecond = 0x2AAA,
     .singleReset = false,
     .sdpDisableCommand = true,
     .hasTimeoutBit = false,
     .loadWindowNs = 100 * kNsPerUs,
     .programNs = 5 * kNsPerMs,
     .programLimitNs = 10 * kNsPerMs,
     .chipEraseNs = 20 * kNsPerMs},
    {.name = "0x9FDF",
     .manufacturer = 0xDF,
     .device = 0x9F,
     .method = ProgramMethod::kPageWrite,
     .protection = DataProtection::kOnFirstUse,
     .unloaded = UnloadedBytes::kErased,
     .commandMask = 0x7FFF,
     .unlockFirst = 0x5555,
     .unlockSecond = 0x2AAA,
     .singleReset = false,
     .sdpDisableCommand = true,
     .hasTimeoutBit = false,
     .loadWindowNs = 100 * kNsPerUs,
     .programNs = 5 * kNsPerMs,
     .programLimitNs = 10 * kNsPerMs,
     .chipEraseNs = 20 * kNsPerMs},
    {.name = "0x2320",
     .manufacturer = 0x20,
     .device = 0x23,
     .method = ProgramMethod::kByteProgram,
     .protection = DataProtection::kNone,
     .unloaded = UnloadedBytes::kErased,
     .commandMask = 0x07FF,
     .unlockFirst = 0x555,
     .unlockSecond = 0x2AA,
     .singleReset = true,
     .sdpDisableCommand = false,
     .hasTimeoutBit = true,
     .loadWindowNs = 0,
     .programNs = 10 * kNsPerUs,
     .programLimitNs = 200 * kNsPerUs,
     .chipEraseNs = 3 * kNsPerS,
     .blockSize = 0x4000,
     .blockEraseNs = 50 * kNsPerUs + 800 * kNsPerMs},
    {.name = "none",
     .manufacturer = 0,
     .device = 0,
     .method = ProgramMethod::kNone,
     .protection = DataProtection::kNone,
     .unloaded = UnloadedBytes::kErased,
     .commandMask = 0,
     .unlockFirst = 0,
     .unlockSecond = 0,
     .singleReset = false,
     .sdpDisableCommand = false,
     .hasTimeoutBit = false,
     .loadWindowNs = 0,
     .programNs = 0,
     .programLimitNs = 0,
     .chipEraseNs = 0},
};

// Whether the part's commands turn its data protection on and off: a state it keeps across
// power cycles, which the machine folder keeps beside the image.
constexpr bool ProtectionCanChange(const FlashVariant& variant) {
  return variant.protection == DataProtection::kOnFirstUse;
}

// The variant machine.json names ("0x351F", case-insensitive, or "none"); null when unknown.
const FlashVariant* FindFlashVariant(std::string_view name);

}  // namespace sim
