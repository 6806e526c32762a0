#include "platform/sim/pci_bus.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/host/floating_bus.h"

namespace sim {

using host::AllOnes;

void PciBus::Add(std::unique_ptr<PciFunction> function) {
  const auto bus = function->bus();
  const auto device = function->device();
  if (Find(bus, device, function->function()) != nullptr) {
    char address[16];
    std::snprintf(address, sizeof address, "%02x:%02x.%d", bus, device, function->function());
    throw std::invalid_argument(std::string("machine.json: two devices at ") + address);
  }
  functions_.push_back(std::move(function));
  // Function 0 of a device with several functions says so in its header type.
  PciFunction* first = Find(bus, device, 0);
  if (first == nullptr)
    return;
  for (const auto& other : functions_) {
    if (other->bus() == bus && other->device() == device && other->function() != 0) {
      first->SetMultiFunction();
    }
  }
}

PciFunction* PciBus::Find(std::uint8_t bus, std::uint8_t device, std::uint8_t function) const {
  for (const auto& candidate : functions_) {
    if (candidate->bus() == bus && candidate->device() == device &&
        candidate->function() == function) {
      return candidate.get();
    }
  }
  return nullptr;
}

PciFunction* PciBus::MemoryDecoder(std::uint32_t physical) const {
  for (const auto& function : functions_) {
    if (function->DecodesMemory(physical))
      return function.get();
  }
  return nullptr;
}

std::uint8_t PciBus::LastBus() const {
  if (lastBus_)
    return *lastBus_;
  std::uint8_t last = 0;
  for (const auto& function : functions_) {
    if (function->bus() > last)
      last = function->bus();
  }
  return last;
}

platform::PciBiosAnswer PciBus::BiosPresent() const {
  if (!biosPresent_)
    return {true, 0x81, 0, 0, 0, 0};  // function not supported
  // Mechanism #1 supported, interface version 2.10.
  return {false, 0x00, 0x01, 0x0210, LastBus(), kPciSignature};
}

PciFunction* PciBus::Selected(const host::ConfigAccess& access) const {
  return Find(access.bus, access.device, access.function);
}

std::uint32_t PciBus::In(std::uint16_t port, int width) {
  if (host::ConfigLatch::IsLatchAccess(port, width))
    return latch_.value();
  const auto access = latch_.Decode(port, width);
  // No function answers: the cycle ends in a master abort and reads all ones. A narrower
  // access at the latch's ports reads the same.
  const PciFunction* function = access ? Selected(*access) : nullptr;
  if (function == nullptr)
    return AllOnes(width);
  const int lane = access->reg & 3;
  const std::uint64_t dword = function->ReadConfig32(static_cast<std::uint8_t>(access->reg - lane));
  // Lanes past the dword (a wide access at 0CFDh-0CFFh) float high.
  const std::uint64_t value = (dword | 0xFFFFFFFF00000000ull) >> (8 * lane);
  return static_cast<std::uint32_t>(value) & AllOnes(width);
}

void PciBus::Out(std::uint16_t port, std::uint32_t value, int width) {
  const auto access = latch_.Write(port, value, width);
  if (!access)
    return;
  Json event = {{"ev", "cfg-write"},      {"bus", access->bus}, {"dev", access->device},
                {"fn", access->function}, {"reg", access->reg}, {"value", value}};
  if (width != 4)
    event["width"] = width;
  events_.Emit(event);
  if (PciFunction* function = Selected(*access))
    function->WriteConfig(access->reg, value, access->width);
}

}  // namespace sim
