// A display adapter on the PCI bus: its configuration space, the memory it decodes while
// memory decoding is on (the flash EEPROM at the ROM BAR's address while the ROM BAR is
// enabled, the register window at BAR1, the frame buffer at BAR0), and its flash chip.
//
// The expansion-ROM BAR decodes the EEPROM read-only wherever it is placed (reads show what
// the part shows: its array, or its identifier or status while a command is under way), as a
// system BIOS reads an adapter's ROM. The part takes stores only through the card's own EEPROM
// window: the ROM BAR placed kFlashWindowOffset above BAR0's base.
//
// The register window holds the two run-control registers at 0x0000 and 0x0004 and the gate
// register at 0x1480; every other register is plain storage. The adapter runs while bit 0 of
// both run-control registers is set, and stops as soon as either is cleared; it starts
// running, with both registers and the gate at 1.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"
#include "platform/sim/flash_chip.h"
#include "platform/sim/pci_function.h"

namespace sim {

constexpr std::uint32_t kRunControlA = 0x0000;
constexpr std::uint32_t kRunControlB = 0x0004;
constexpr std::uint32_t kGateRegister = 0x1480;
constexpr std::uint32_t kFlashWindowOffset = 0x03FC0000;

class Adapter final : public PciFunction, private FlashListener {
 public:
  Adapter(const PciFunctionSetup& setup, const FlashVariant& chip, const Clock& clock,
          EventLog& events);
  ~Adapter() override;

  FlashChip& chip() { return chip_; }
  bool Running() const { return running_; }
  // A register of the register window by its offset (0 outside the window).
  std::uint32_t Register(std::uint32_t offset) const;

  bool DecodesMemory(std::uint32_t physical) const override;
  std::uint32_t MemoryLoad(std::uint32_t physical, int width) override;
  void MemoryStore(std::uint32_t physical, std::uint32_t value, int width) override;

  // Writes out the program event that is still collecting the bytes of a byte-program run.
  void FlushEvents();

 private:
  enum class Region : std::uint8_t { kNone, kRom, kRegisters, kFrameBuffer };
  Region Decode(std::uint32_t physical) const;
  bool FlashWindowPlaced() const;
  std::uint8_t RegisterByte(std::uint32_t offset) const;
  void StoreRegisterByte(std::uint32_t offset, std::uint8_t value);
  std::uint8_t& FrameBufferByte(std::uint32_t offset);

  void FlashOperationBegan(const FlashOperation& operation) override;
  void FlashFaultFired(const char* kind, std::uint32_t offset) override;
  Json Event(const char* ev) const;
  void EmitFlash(const FlashOperation& operation, bool running);

  EventLog& events_;
  FlashChip chip_;
  std::vector<std::uint32_t> registers_;
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> frameBuffer_;
  bool running_ = true;
  // Consecutive byte programs of one 128-byte block make one program event.
  bool collecting_ = false;
  FlashOperation collected_{};
  bool collectedRunning_ = false;
};

}  // namespace sim
