// A simulated PC's hardware built from a machine description, driven at the level of ports
// and physical memory, as the tests of the device models need it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"
#include "platform/sim/hardware.h"

namespace simtest {

class HardwareFixture {
 public:
  explicit HardwareFixture(const sim::Json& description, const std::filesystem::path& folder = {})
      : events(clock), hardware(clock, events) {
    hardware.Load(description, folder);
  }

  static std::uint32_t ConfigAddress(int bus, int device, int function, int reg) {
    return 0x80000000u | (bus << 16) | (device << 11) | (function << 8) | (reg & 0xFC);
  }
  // One configuration read as the program makes it: the latch, then the data port lane.
  std::uint32_t ConfigRead(int bus, int device, int function, int reg, int width = 4) {
    Out(0xCF8, ConfigAddress(bus, device, function, reg), 4);
    return In(static_cast<std::uint16_t>(0xCFC + (reg & 3)), width);
  }
  void ConfigWrite(int bus, int device, int function, int reg, std::uint32_t value, int width = 4) {
    Out(0xCF8, ConfigAddress(bus, device, function, reg), 4);
    Out(static_cast<std::uint16_t>(0xCFC + (reg & 3)), value, width);
  }

  // Every access costs a microsecond, as on the machine.
  std::uint32_t In(std::uint16_t port, int width) {
    clock.Advance(sim::kNsPerUs);
    return hardware.In(port, width);
  }
  void Out(std::uint16_t port, std::uint32_t value, int width) {
    clock.Advance(sim::kNsPerUs);
    hardware.Out(port, value, width);
  }
  std::uint32_t Load(platform::LinearAddress address, int width) {
    clock.Advance(sim::kNsPerUs);
    return hardware.Load(address, width);
  }
  void Store(platform::LinearAddress address, std::uint32_t value, int width) {
    clock.Advance(sim::kNsPerUs);
    hardware.Store(address, value, width);
  }

  sim::Clock clock;
  sim::EventLog events;
  sim::Hardware hardware;
};

// One adapter at 01:00.0 with the given EEPROM part, otherwise as the default machine's.
inline sim::Json AdapterMachine(const char* chip = "0x351F") {
  return sim::Json{{"devices",
                    {{{"bus", 1},
                      {"dev", 0},
                      {"id", "0x0010104A"},
                      {"class", "0x030000"},
                      {"command", "0x0007"},
                      {"bar0", "0xE0000008"},
                      {"bar1", "0xDFFFC000"},
                      {"agp", true},
                      {"eeprom", {{"chip", chip}, {"image", "adapter.rom"}}}}}}};
}

}  // namespace simtest
