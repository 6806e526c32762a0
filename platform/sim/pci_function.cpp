#include "platform/sim/pci_function.h"

namespace sim {
namespace {

constexpr std::uint16_t kCommandWritable = 0x07FF;
// Error bits of the status register (parity, signalled and received aborts, SERR, master
// data parity): a 1 written clears them, a 0 leaves them.
constexpr std::uint16_t kStatusClearedByOne = 0xF900;
constexpr std::uint32_t kBarTypeBits = 0x0000000F;
constexpr std::uint32_t kIoBarTypeBits = 0x00000003;
constexpr std::uint32_t kIoBarIndicator = 0x00000001;
constexpr std::uint32_t kAgpStatus = 0x1F000207;  // 32 requests, sideband, 1x/2x/4x
constexpr std::uint32_t kAgpCommandWritable = 0xFF000307;

std::uint32_t AddressMask(std::uint32_t size) {
  return size == 0 ? 0 : ~(size - 1);
}

}  // namespace

PciFunction::PciFunction(const PciFunctionSetup& setup)
    : bus_(setup.bus),
      device_(setup.device),
      function_(setup.function),
      barSizes_(setup.barSizes),
      romSize_(setup.romSize),
      romBarOffset_(setup.headerType == 1 ? kCfgBridgeRomBar : kCfgRomBar) {
  Put(kCfgId, setup.id, 4);
  Put(kCfgCommand, setup.command, 2);
  Put(kCfgStatus, setup.status, 2);
  Put(kCfgRevision, setup.revision | (setup.classCode << 8), 4);
  config_[kCfgHeaderType] = setup.headerType;
  Writable(kCfgCommand, kCommandWritable, 2);
  clearedByOne_[kCfgStatus] = kStatusClearedByOne & 0xFF;
  clearedByOne_[kCfgStatus + 1] = kStatusClearedByOne >> 8;
  Writable(0x0C, 0xFFFF, 2);  // cache line size, latency timer
  Writable(kCfgInterruptLine, 0xFF, 1);
  config_[kCfgInterruptLine + 1] = setup.interruptPin;

  // A BAR keeps only the address bits above its aperture size; its type bits are fixed.
  for (int i = 0; i < 2; ++i) {
    const auto offset = static_cast<std::uint8_t>(kCfgBar0 + 4 * i);
    const std::uint32_t mask = AddressMask(setup.barSizes[i]) & ~kBarTypeBits;
    if (setup.barSizes[i] == 0)
      continue;
    Put(offset, setup.bars[i] & (mask | kBarTypeBits), 4);
    Writable(offset, mask, 4);
  }
  if (setup.ioBarSize != 0) {
    const std::uint32_t mask = AddressMask(setup.ioBarSize) & ~kIoBarTypeBits;
    Put(kCfgIoBar, (setup.ioBar & mask) | kIoBarIndicator, 4);
    Writable(kCfgIoBar, mask, 4);
  }
  config_[kCfgLatencyTimer] = setup.latencyTimer;
  if (setup.romSize != 0) {
    const std::uint32_t mask = AddressMask(setup.romSize) | kRomBarEnable;
    Put(romBarOffset_, setup.romBar & mask, 4);
    Writable(romBarOffset_, mask, 4);
  }
  if (setup.headerType == 1) {
    Put(0x18, setup.bus | (setup.secondaryBus << 8) | (setup.secondaryBus << 16), 3);
    Writable(0x18, 0xFFFFFFFF, 4);  // bus numbers, secondary latency
    for (std::uint8_t offset = 0x1C; offset < 0x30; offset += 4) {
      Writable(offset, 0xFFFFFFFF, 4);  // forwarding windows
    }
    Writable(0x3E, 0xFFFF, 2);  // bridge control
  } else {
    Put(kCfgSubsystem, setup.subsystem, 4);
  }

  if (setup.agp) {
    const std::uint8_t agp = setup.agpOffset;
    Put(agp, kCapabilityAgp | (0x20 << 16), 4);  // AGP 2.0, end of list
    Put(static_cast<std::uint8_t>(agp + 4), kAgpStatus, 4);
    Writable(static_cast<std::uint8_t>(agp + 8), kAgpCommandWritable, 4);
  }
  for (const auto& capability : setup.capabilities) {
    config_[capability.offset] = capability.id;
    config_[static_cast<std::uint8_t>(capability.offset + 1)] = capability.next;
    if (capability.word)
      Put(static_cast<std::uint8_t>(capability.offset + 2), *capability.word, 2);
  }
  config_[kCfgCapabilities] = setup.capabilityPointer;
}

PciFunction::~PciFunction() = default;

void PciFunction::Put(std::uint8_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    config_[static_cast<std::uint8_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void PciFunction::Writable(std::uint8_t offset, std::uint32_t mask, int width) {
  for (int i = 0; i < width; ++i) {
    writable_[static_cast<std::uint8_t>(offset + i)] = static_cast<std::uint8_t>(mask >> (8 * i));
  }
}

std::uint32_t PciFunction::ReadConfig32(std::uint8_t reg) const {
  const std::uint8_t base = reg & 0xFC;
  return config_[base] | (config_[base + 1] << 8) | (config_[base + 2] << 16) |
         (static_cast<std::uint32_t>(config_[base + 3]) << 24);
}

void PciFunction::WriteConfig(std::uint8_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width && offset + i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(offset + i);
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    config_[index] =
        static_cast<std::uint8_t>((config_[index] & ~writable_[index]) | (byte & writable_[index]));
    config_[index] &= static_cast<std::uint8_t>(~(byte & clearedByOne_[index]));
  }
}

std::uint16_t PciFunction::Command() const {
  return static_cast<std::uint16_t>(config_[kCfgCommand] | (config_[kCfgCommand + 1] << 8));
}

std::uint32_t PciFunction::BarBase(int index) const {
  return ReadConfig32(static_cast<std::uint8_t>(kCfgBar0 + 4 * index)) & ~kBarTypeBits;
}

bool PciFunction::RomDecoding() const {
  return romSize_ != 0 && MemoryDecoding() && (ReadConfig32(romBarOffset_) & kRomBarEnable) != 0;
}

std::uint32_t PciFunction::RomBase() const {
  return ReadConfig32(romBarOffset_) & AddressMask(romSize_);
}

bool PciFunction::DecodesMemory(std::uint32_t) const {
  return false;
}
std::uint32_t PciFunction::MemoryLoad(std::uint32_t, int) {
  return 0xFFFFFFFF;
}
void PciFunction::MemoryStore(std::uint32_t, std::uint32_t, int) {}

}  // namespace sim
