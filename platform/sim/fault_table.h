// Every kind of fault a simulated PC can be given, one row each: its name in the notation
// (fault_notation.h), its fields and how they are read, whether it strikes an adapter's
// EEPROM, and how it reaches the device model whose hook fires it. A new fault is a row here
// and a hook in that device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/fault_notation.h"
#include "platform/sim/flash_chip.h"

namespace host {
class EventLog;
}  // namespace host

namespace sim {

class Adapter;
class Dos;
using host::EventLog;
class Hardware;

// A fault's text as its reader sees it.
struct FaultFields {
  std::string_view text;                 // the whole fault, for messages
  std::string_view afterKind;            // what follows "kind:", without any @BB:DD.F
  std::vector<std::string_view> fields;  // afterKind split at its colons

  [[noreturn]] void Refuse(const std::string& why) const;
  // A field that must be a number (decimal, or hexadecimal after 0x) from 0 to limit.
  std::uint64_t NumberAtMost(std::string_view field, std::uint64_t limit, const char* what) const;
};

// Decimal, or hexadecimal after 0x; the whole field must be the number.
bool IsFaultNumber(std::string_view field);

// What a fault reaches.
enum class FaultReach : std::uint8_t {
  kDisk,     // the DOS disk
  kPart,     // an adapter's flash part alone
  kMachine,  // an adapter's part and the machine around it
};

// The devices a fault is given to; those its reach does not need may be null.
struct FaultTargets {
  Dos* dos = nullptr;
  FlashFaults* part = nullptr;  // the faults of the struck adapter's part
  Adapter* adapter = nullptr;
  Hardware* hardware = nullptr;
  EventLog* events = nullptr;
};

struct FaultKindRow {
  FaultKind kind;
  std::string_view name;
  std::size_t minFields;  // colon-separated fields after the kind
  std::size_t maxFields;
  FaultReach reach;  // beyond the disk, a fault strikes an adapter and may name it @BB:DD.F
  // Both throw std::invalid_argument, naming the text, for a fault they cannot take.
  void (*read)(const FaultFields& fields, Fault& fault);
  void (*inject)(const Fault& fault, const FaultTargets& targets);
  std::string_view form;    // how it is written, for the usage text
  std::string_view effect;  // what it does, in a few words
};

std::span<const FaultKindRow> FaultKinds();
const FaultKindRow& FaultKindRowOf(FaultKind kind);

}  // namespace sim
