// Ports 0CF8h-0CFFh as the program sees them: the address latch is kept here, and each data
// access becomes one read or write of the same width and offset of the kernel's configuration
// file for the function the latch selects. The real ports are never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/config_latch.h"
#include "platform/host/port_map.h"
#include "platform/linux/sysfs_pci.h"

namespace linuxpc {

class ConfigPorts final : public host::PortHandler {
 public:
  explicit ConfigPorts(const SysfsPci& pci) : pci_(pci) {}

  void MapPorts(host::PortMap& ports) {
    ports.Map(host::kConfigAddressPort, host::kConfigLastPort, *this);
  }
  std::uint32_t In(std::uint16_t port, int width) override;
  void Out(std::uint16_t port, std::uint32_t value, int width) override;

  // The function the latest data access reached, if any.
  std::optional<PciFunctionAddress> lastFunction() const { return lastFunction_; }
  // Writes to this function are dropped: a kernel driver holds it.
  void ProtectFunction(PciFunctionAddress address);

 private:
  bool Protected(const PciFunctionAddress& address) const;

  const SysfsPci& pci_;
  host::ConfigLatch latch_;
  std::optional<PciFunctionAddress> lastFunction_;
  std::vector<PciFunctionAddress> protected_;
};

}  // namespace linuxpc
