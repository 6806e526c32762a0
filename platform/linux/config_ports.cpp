#include "platform/linux/config_ports.h"

#include <algorithm>

#include "platform/host/floating_bus.h"

namespace linuxpc {
namespace {

PciFunctionAddress FunctionOf(const host::ConfigAccess& access) {
  return {access.bus, access.device, access.function};
}

bool Same(const PciFunctionAddress& a, const PciFunctionAddress& b) {
  return a.bus == b.bus && a.device == b.device && a.function == b.function;
}

}  // namespace

std::uint32_t ConfigPorts::In(std::uint16_t port, int width) {
  if (host::ConfigLatch::IsLatchAccess(port, width))
    return latch_.value();
  const auto access = latch_.Decode(port, width);
  if (!access)
    return host::AllOnes(width);
  lastFunction_ = FunctionOf(*access);
  return pci_.Read(*lastFunction_, access->reg, access->width);
}

void ConfigPorts::Out(std::uint16_t port, std::uint32_t value, int width) {
  const auto access = latch_.Write(port, value, width);
  if (!access)
    return;
  lastFunction_ = FunctionOf(*access);
  if (Protected(*lastFunction_))
    return;
  pci_.Write(*lastFunction_, access->reg, value, access->width);
}

void ConfigPorts::ProtectFunction(PciFunctionAddress address) {
  if (!Protected(address))
    protected_.push_back(address);
}

bool ConfigPorts::Protected(const PciFunctionAddress& address) const {
  return std::any_of(protected_.begin(), protected_.end(),
                     [&](const auto& held) { return Same(held, address); });
}

}  // namespace linuxpc
