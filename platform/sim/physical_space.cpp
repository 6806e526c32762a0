#include "platform/sim/physical_space.h"

#include <algorithm>

#include "platform/host/floating_bus.h"

namespace sim {

using host::AllOnes;

namespace {

constexpr std::uint64_t kPageSize = 0x1000;
// Only the first stray accesses are logged: a program looping over a dead window would
// otherwise fill the log.
constexpr std::uint64_t kLoggedStrayAccesses = 16;

}  // namespace

void PhysicalSpace::RefuseMapping(std::uint32_t physical, std::uint32_t size) {
  refused_.push_back({physical, std::uint64_t{physical} + size});
}

platform::LinearAddress PhysicalSpace::Map(std::uint32_t physical, std::uint32_t size) {
  const std::uint64_t end = std::uint64_t{physical} + size;
  bool ok = size != 0 && end <= 0x100000000ull;
  for (const auto& range : refused_) {
    if (std::uint64_t{physical} < range.end && range.first < end)
      ok = false;
  }
  Json event = {{"ev", "map"}, {"physical", physical}, {"size", size}, {"ok", ok}};
  if (!ok) {
    events_.Emit(event);
    return platform::kNoMapping;
  }
  // The linear address keeps the physical address's offset in its page, as the host maps
  // whole pages; an unmapped guard page separates one mapping from the next.
  const std::uint64_t offset = physical % kPageSize;
  const platform::LinearAddress linear = nextLinear_ + offset;
  nextLinear_ += (offset + size + kPageSize - 1) / kPageSize * kPageSize + kPageSize;
  mappings_.push_back({linear, physical, size});
  event["linear"] = linear;
  events_.Emit(event);
  return linear;
}

std::uint16_t PhysicalSpace::Unmap(platform::LinearAddress linear) {
  const auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                  [&](const PhysicalMapping& m) { return m.linear == linear; });
  const bool ok = found != mappings_.end();
  if (ok)
    mappings_.erase(found);
  events_.Emit({{"ev", "unmap"}, {"linear", linear}, {"ok", ok}});
  return ok ? 0 : kInvalidLinearAddress;
}

const PhysicalMapping* PhysicalSpace::Covering(platform::LinearAddress address, int width) const {
  for (const auto& mapping : mappings_) {
    if (address >= mapping.linear && address - mapping.linear + width <= mapping.size) {
      return &mapping;
    }
  }
  return nullptr;
}

void PhysicalSpace::Stray(platform::LinearAddress address, int width, bool store) {
  if (strayAccesses_++ < kLoggedStrayAccesses) {
    events_.Emit({{"ev", "stray-access"}, {"linear", address}, {"width", width}, {"store", store}});
  }
}

std::uint32_t PhysicalSpace::Load(platform::LinearAddress address, int width) {
  const PhysicalMapping* mapping = Covering(address, width);
  if (mapping == nullptr) {
    Stray(address, width, false);
    return AllOnes(width);
  }
  return PhysicalLoad(static_cast<std::uint32_t>(mapping->physical + (address - mapping->linear)),
                      width);
}

void PhysicalSpace::Store(platform::LinearAddress address, std::uint32_t value, int width) {
  const PhysicalMapping* mapping = Covering(address, width);
  if (mapping == nullptr) {
    Stray(address, width, true);
    return;
  }
  PhysicalStore(static_cast<std::uint32_t>(mapping->physical + (address - mapping->linear)), value,
                width);
}

std::uint32_t PhysicalSpace::PhysicalLoad(std::uint32_t physical, int width) {
  PciFunction* decoder = bus_.MemoryDecoder(physical);
  return decoder == nullptr ? AllOnes(width)
                            : decoder->MemoryLoad(physical, width) & AllOnes(width);
}

void PhysicalSpace::PhysicalStore(std::uint32_t physical, std::uint32_t value, int width) {
  PciFunction* decoder = bus_.MemoryDecoder(physical);
  if (decoder != nullptr)
    decoder->MemoryStore(physical, value & AllOnes(width), width);
}

}  // namespace sim
