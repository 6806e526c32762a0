// PCI configuration mechanism #1 as a program drives it: a 32-bit write at 0CF8h sets the
// address latch (enable bit 31, bus, device, function, dword register), and an access at one
// of the data ports 0CFCh-0CFFh reaches the byte lanes of that register from the port's lane.
// The latch decodes such an access into the configuration access it stands for.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

constexpr std::uint16_t kConfigAddressPort = 0x0CF8;
constexpr std::uint16_t kConfigDataPort = 0x0CFC;
constexpr std::uint16_t kConfigLastPort = 0x0CFF;

struct ConfigAccess {
  std::uint8_t bus;
  std::uint8_t device;    // 0 to 31
  std::uint8_t function;  // 0 to 7
  std::uint8_t reg;       // byte offset: the latch's dword register plus the port's lane
  int width;              // bytes, cut at the end of the dword
};

class ConfigLatch {
 public:
  // Only a dword access at 0CF8h reaches the latch.
  static bool IsLatchAccess(std::uint16_t port, int width) {
    return port == kConfigAddressPort && width == 4;
  }
  static bool IsDataPort(std::uint16_t port) {
    return port >= kConfigDataPort && port <= kConfigLastPort;
  }

  // Bits 30-24 are reserved and bits 1-0 select no register: the latch keeps neither.
  void Set(std::uint32_t value) { value_ = value & kLatchBits; }
  std::uint32_t value() const { return value_; }
  bool enabled() const { return (value_ & kEnableBit) != 0; }

  // The configuration access an access of width bytes at a data port makes; nothing for
  // another port, or while the enable bit is clear.
  std::optional<ConfigAccess> Decode(std::uint16_t port, int width) const;

  // A write at a port as the machine's decoder meets it: a latch write sets the latch and
  // reaches no function; otherwise the configuration access it makes, as Decode gives it.
  std::optional<ConfigAccess> Write(std::uint16_t port, std::uint32_t value, int width);

 private:
  static constexpr std::uint32_t kEnableBit = 0x80000000;
  static constexpr std::uint32_t kLatchBits = 0x80FFFFFC;

  std::uint32_t value_ = 0;
};

}  // namespace host
