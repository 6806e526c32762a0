// One simulated adapter of a machine folder served as a QEMU remote PCI device: configuration
// accesses go to the adapter's configuration space, BAR accesses (which arrive with the
// physical address the guest used, so the ROM window placed inside BAR0 decodes as on the
// simulated PC) to its memory decoders and its flash chip.
//
// The guest's accesses arrive tens of microseconds apart in real time, so the models run on
// the host's monotonic clock instead of the simulator's virtual one: busy times and time
// limits of the flash part hold against the real time the guest sees. Only the byte-load
// window of the page-write parts is widened (kLoadWindowFactor): a guest under emulation
// cannot load a 128-byte page within microseconds of store to store, and a read ends the
// window at once anyway, so the part starts its write as soon as the program polls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/vbflash-card/remote_pci_link.h"
#include "platform/sim/adapter.h"
#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"
#include "platform/sim/fault_notation.h"
#include "platform/sim/flash_variants.h"

namespace card {

// 150 us becomes 150 ms (100 us, 100 ms): many times the 50 us one store takes under
// emulation, and longer than the guest's scheduler or the host's load can stall a program
// between two stores of one page.
constexpr std::uint64_t kLoadWindowFactor = 1000;

struct CardOptions {
  std::filesystem::path machineFolder;   // machine.json and the EEPROM images
  std::optional<sim::PciLocation> card;  // empty: the first adapter (lowest BB:DD.F)
  std::vector<std::string> faults;       // EEPROM faults, in the simulator's notation
  std::string logPath;                   // the event log; empty: none
  bool keepEvents = false;               // also keep every event in memory (for tests)
};

// Nanoseconds of some steady clock; the server counts from its first reading.
using TimeSource = std::function<std::uint64_t()>;
std::uint64_t HostMonotonicNs();

struct AccessCounts {
  std::uint64_t configReads = 0;
  std::uint64_t configWrites = 0;
  std::uint64_t barReads = 0;
  std::uint64_t barWrites = 0;
  std::uint64_t resets = 0;
  std::uint64_t other = 0;  // memory tables and interrupt notifiers, taken and dropped
  std::uint64_t DeviceAccesses() const { return configReads + configWrites + barReads + barWrites; }
};

class CardServer {
 public:
  // Throws std::invalid_argument for a machine, card or fault that cannot be served.
  CardServer(const CardOptions& options, TimeSource time);
  ~CardServer();
  CardServer(const CardServer&) = delete;
  CardServer& operator=(const CardServer&) = delete;

  // The answer to one message, or nothing for a message that QEMU sends without waiting.
  std::optional<std::uint64_t> Answer(const RemoteMessage& message);
  // Answers messages until QEMU closes the socket, then writes the EEPROM back. False when the
  // channel broke (the EEPROM is written back all the same).
  bool Serve(int socket);
  // Lets an operation in progress end and writes the EEPROM to its image file.
  void Save();

  sim::Adapter& adapter() { return *adapter_; }
  sim::EventLog& events() { return events_; }
  const sim::FlashVariant& variant() const { return variant_; }
  const AccessCounts& counts() const { return counts_; }
  sim::PciLocation location() const;

 private:
  void FollowTime();
  std::uint64_t ConfigRead(const ConfigAccess& access);
  void ConfigWrite(const ConfigAccess& access);
  std::uint64_t BarRead(const BarAccess& access);
  void BarWrite(const BarAccess& access);
  void Reset();

  TimeSource time_;
  std::uint64_t start_ = 0;
  sim::Clock clock_;
  sim::EventLog events_;
  sim::PciFunctionSetup setup_;
  sim::FlashVariant variant_{};            // the part's variant with its load window widened
  std::filesystem::path image_;            // empty: the EEPROM is not written back
  std::filesystem::path protectionState_;  // empty: the part keeps none, or nothing is written
  std::unique_ptr<sim::Adapter> adapter_;
  AccessCounts counts_;
  bool romSizeProbe_ = false;  // 0x28 was just written with all ones (see ConfigWrite)
};

}  // namespace card
