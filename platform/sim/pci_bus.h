// The PCI bus behind configuration mechanism #1: the address latch at 0CF8h (a 32-bit
// register: enable bit 31, bus, device, function and dword register), the data window at
// 0CFCh-0CFFh (a narrower access reaches the byte lanes of its port), and the PCI BIOS
// present answer. Functions are found by bus, device and function number alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/event_log.h"
#include "platform/sim/pci_function.h"

namespace sim {

constexpr std::uint16_t kPciAddressPort = 0x0CF8;
constexpr std::uint16_t kPciDataPort = 0x0CFC;
constexpr std::uint32_t kPciSignature = 0x20494350;  // "PCI " from the low byte up

class PciBus {
 public:
  explicit PciBus(EventLog& events) : events_(events) {}

  // Takes the function; throws std::invalid_argument when its address is already taken.
  void Add(std::unique_ptr<PciFunction> function);
  PciFunction* Find(std::uint8_t bus, std::uint8_t device, std::uint8_t function) const;
  const std::vector<std::unique_ptr<PciFunction>>& functions() const { return functions_; }
  // The function that claims a memory cycle at this address now, or null.
  PciFunction* MemoryDecoder(std::uint32_t physical) const;

  void SetBiosPresent(bool present) { biosPresent_ = present; }
  // The last bus number the BIOS reports; by default the highest bus of any function.
  void SetLastBus(std::optional<std::uint8_t> lastBus) { lastBus_ = lastBus; }
  std::uint8_t LastBus() const;
  platform::PciBiosAnswer BiosPresent() const;

  static bool DecodesPort(std::uint16_t port) { return port >= 0x0CF8 && port <= 0x0CFF; }
  std::uint32_t In(std::uint16_t port, int width);
  void Out(std::uint16_t port, std::uint32_t value, int width);
  std::uint32_t AddressLatch() const { return address_; }

 private:
  PciFunction* Selected() const;

  EventLog& events_;
  std::vector<std::unique_ptr<PciFunction>> functions_;
  std::uint32_t address_ = 0;
  bool biosPresent_ = true;
  std::optional<std::uint8_t> lastBus_;
};

}  // namespace sim
