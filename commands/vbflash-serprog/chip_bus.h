// The serprog programmer's bus, wired to one simulated adapter's flash part: each store and
// load is one bus cycle at the part's offset (the programmer drives its 17 address lines, so
// higher address bits are not seen), and waiting advances the simulated PC's clock. When a
// power-off fault strikes, the part goes dark and the programmer stays up: loads read the
// floating bus (0xFF) and stores go nowhere, until the client gives up.
#pragma once

#include "commands/vbflash-serprog/serprog_session.h"
#include "platform/sim/clock.h"
#include "platform/sim/flash_chip.h"

namespace serprog {

// One read or write cycle of the programmer on the part's bus.
constexpr std::uint64_t kBusCycleNs = 1000;

class ChipBus final : public Bus {
 public:
  ChipBus(sim::FlashChip& chip, sim::Clock& clock) : chip_(chip), clock_(clock) {}

  std::uint8_t Read(std::uint32_t address) override;
  void Write(std::uint32_t address, std::uint8_t value) override;
  void Wait(std::uint64_t ns) override { clock_.Advance(ns); }
  bool PowerLost() const { return powerLost_; }

 private:
  sim::FlashChip& chip_;
  sim::Clock& clock_;
  bool powerLost_ = false;
};

}  // namespace serprog
