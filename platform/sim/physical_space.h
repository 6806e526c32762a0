// The program's view of physical memory: MapPhysical hands out linear addresses for any
// physical range (distinct, page-aligned plus the range's offset in its page, never 0), and
// every load or store through one is routed to whichever device decodes the physical address
// at the moment of the access. Where nothing decodes, loads read all ones and stores vanish.
// Ranges can be marked as refused, as a host that will not map them.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/platform.h"
#include "platform/sim/event_log.h"
#include "platform/sim/pci_bus.h"

namespace sim {

// DPMI's "invalid linear address": what a release of an address never handed out returns.
constexpr std::uint16_t kInvalidLinearAddress = 0x8025;
constexpr platform::LinearAddress kFirstLinearAddress = 0x10000000;

struct PhysicalMapping {
  platform::LinearAddress linear;
  std::uint32_t physical;
  std::uint32_t size;
};

class PhysicalSpace {
 public:
  PhysicalSpace(EventLog& events, const PciBus& bus) : events_(events), bus_(bus) {}

  // Every later mapping that overlaps this range is refused.
  void RefuseMapping(std::uint32_t physical, std::uint32_t size);

  platform::LinearAddress Map(std::uint32_t physical, std::uint32_t size);
  std::uint16_t Unmap(platform::LinearAddress linear);
  const std::vector<PhysicalMapping>& Mappings() const { return mappings_; }

  std::uint32_t Load(platform::LinearAddress address, int width);
  void Store(platform::LinearAddress address, std::uint32_t value, int width);
  // The same cycles by physical address, as a bus master would make them.
  std::uint32_t PhysicalLoad(std::uint32_t physical, int width);
  void PhysicalStore(std::uint32_t physical, std::uint32_t value, int width);

  // Accesses through addresses that no mapping covers (never mapped, or released).
  std::uint64_t StrayAccesses() const { return strayAccesses_; }

 private:
  const PhysicalMapping* Covering(platform::LinearAddress address, int width) const;
  void Stray(platform::LinearAddress address, int width, bool store);

  struct Range {
    std::uint64_t first;
    std::uint64_t end;
  };
  EventLog& events_;
  const PciBus& bus_;
  std::vector<Range> refused_;
  std::vector<PhysicalMapping> mappings_;
  platform::LinearAddress nextLinear_ = kFirstLinearAddress;
  std::uint64_t strayAccesses_ = 0;
};

}  // namespace sim
