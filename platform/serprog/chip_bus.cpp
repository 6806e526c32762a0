#include "platform/serprog/chip_bus.h"

namespace serprog {

std::uint8_t ChipBus::Read(std::uint32_t address) {
  clock_.Advance(kBusCycleNs);
  return chip_.Read(address % sim::kFlashSize);
}

void ChipBus::Write(std::uint32_t address, std::uint8_t value) {
  clock_.Advance(kBusCycleNs);
  chip_.Write(address % sim::kFlashSize, value);
}

}  // namespace serprog
