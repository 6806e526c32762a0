// The faults a simulated PC can be given, as written on the command line of vbflash-sim
// (--fault=FAULT) or listed in MachineOptions::faults:
//   page-fail:OFFSET[:TIMES]  programming at EEPROM offset OFFSET fails, TIMES times (default
//                             1, or "always"), as the part shows a failure (flash_chip.h)
//   stuck:OFFSET:VALUE        that EEPROM byte always reads VALUE
//   disk-full:BYTES           the disk takes only BYTES more bytes of file data
//   open-fail:NAME[:NTH]      the NTH open of NAME fails (default: every open)
//   power-off:PAGE            the power goes when an upload reaches page PAGE (0 to 1023)
//   write-protect             the EEPROM ignores every command
//   erase-fail[:TIMES]        a chip or block erase of the EEPROM fails, TIMES times (default
//                             1, or "always"), and leaves the array as it was
// An EEPROM fault may end in @BB:DD.F (hexadecimal, as lspci writes it) to strike the adapter
// at that address instead of the first one. Numbers are decimal, or hexadecimal after 0x.
// Each kind is one row of the table in fault_table.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class FaultKind {
  kPageFail,
  kStuck,
  kDiskFull,
  kOpenFail,
  kPowerOff,
  kWriteProtect,
  kEraseFail
};

// Where an adapter sits on the PCI bus.
struct PciLocation {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;
  std::uint8_t function = 0;
  bool operator==(const PciLocation&) const = default;
};

struct Fault {
  FaultKind kind = FaultKind::kWriteProtect;
  std::uint32_t offset = 0;  // page-fail, stuck: EEPROM offset; power-off: page number
  int times = 1;             // page-fail, erase-fail: how many operations fail; kAlways: all
  std::uint8_t value = 0;    // stuck
  std::uint64_t bytes = 0;   // disk-full
  std::string name;          // open-fail
  int nth = 0;               // open-fail: 1 for the first open; 0 for every open
  std::optional<PciLocation> adapter;  // EEPROM faults: empty for the first adapter

  static constexpr int kAlways = -1;
};

// Throws std::invalid_argument, naming the text, when it is not a fault in this notation.
Fault ParseFault(std::string_view text);

// True for the faults that strike an adapter's EEPROM (and so may name the adapter).
bool IsEepromFault(FaultKind kind);

const char* FaultKindName(FaultKind kind);

}  // namespace sim
