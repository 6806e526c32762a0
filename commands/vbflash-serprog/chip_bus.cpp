/*
 * Turns each of the programmer's loads and stores into one timed cycle on the simulated part, and
 * latches a power loss so that later cycles skip it.
 */
#include "commands/vbflash-serprog/chip_bus.h"

#include "platform/sim/machine_events.h"

namespace serprog {

std::uint8_t ChipBus::Read(std::uint32_t address) {
  clock_.Advance(kBusCycleNs);
  if (!powerLost_) {
    try {
      // Address kFlashSize wraps to offset 0.
      return chip_.Read(address % sim::kFlashSize);
    } catch (const sim::PowerLoss&) {
      powerLost_ = true;  // a page write the read started never began
    }
  }
  return 0xFF;
}

void ChipBus::Write(std::uint32_t address, std::uint8_t value) {
  clock_.Advance(kBusCycleNs);
  if (powerLost_)
    return;
  try {
    chip_.Write(address % sim::kFlashSize, value);
  } catch (const sim::PowerLoss&) {
    powerLost_ = true;
  }
}

}  // namespace serprog
