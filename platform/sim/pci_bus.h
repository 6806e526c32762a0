// The PCI bus behind configuration mechanism #1 (the address latch at 0CF8h and the data
// window at 0CFCh-0CFFh, decoded by the host's ConfigLatch), and the PCI BIOS present answer.
// Functions are found by bus, device and function number alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "interface/platform.h"
#include "platform/host/config_latch.h"
#include "platform/host/port_map.h"
#include "platform/sim/event_log.h"
#include "platform/sim/pci_function.h"

namespace sim {

constexpr std::uint32_t kPciSignature = 0x20494350;  // "PCI " from the low byte up

class PciBus final : public host::PortHandler {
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

  // Ports 0CF8h to 0CFFh.
  void MapPorts(host::PortMap& ports) {
    ports.Map(host::kConfigAddressPort, host::kConfigLastPort, *this);
  }
  std::uint32_t In(std::uint16_t port, int width) override;
  void Out(std::uint16_t port, std::uint32_t value, int width) override;
  std::uint32_t AddressLatch() const { return latch_.value(); }

 private:
  PciFunction* Selected(const host::ConfigAccess& access) const;

  EventLog& events_;
  std::vector<std::unique_ptr<PciFunction>> functions_;
  host::ConfigLatch latch_;
  bool biosPresent_ = true;
  std::optional<std::uint8_t> lastBus_;
};

}  // namespace sim
