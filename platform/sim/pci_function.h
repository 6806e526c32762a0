// One PCI function: its 256-byte configuration space with the write behaviour of real
// hardware (read-only identity and class, BARs that keep only the bits their aperture size
// allows, a ROM BAR with its enable bit, status bits cleared by writing 1), and the memory
// apertures it decodes, which devices with memory override.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Configuration register offsets.
constexpr std::uint8_t kCfgId = 0x00;
constexpr std::uint8_t kCfgCommand = 0x04;
constexpr std::uint8_t kCfgStatus = 0x06;
constexpr std::uint8_t kCfgRevision = 0x08;
constexpr std::uint8_t kCfgHeaderType = 0x0E;
constexpr std::uint8_t kCfgLatencyTimer = 0x0D;
constexpr std::uint8_t kCfgBar0 = 0x10;
constexpr std::uint8_t kCfgIoBar = 0x18;  // BAR2, an adapter's I/O BAR
constexpr std::uint8_t kCfgSubsystem = 0x2C;
constexpr std::uint8_t kCfgRomBar = 0x30;        // header type 0
constexpr std::uint8_t kCfgBridgeRomBar = 0x38;  // header type 1
constexpr std::uint8_t kCfgCapabilities = 0x34;
constexpr std::uint8_t kCfgInterruptLine = 0x3C;

constexpr std::uint16_t kCommandMemory = 0x0002;
constexpr std::uint16_t kStatusCapabilityList = 0x0010;
constexpr std::uint8_t kCapabilityAgp = 0x02;
constexpr std::uint8_t kAgpCapabilityOffset = 0x60;
constexpr std::uint32_t kRomBarEnable = 0x00000001;

// Everything a function is built from; machine_description.cpp fills it from machine.json.
struct PciFunctionSetup {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;
  std::uint8_t function = 0;
  std::uint32_t id = 0xFFFFFFFF;  // vendor in the low half, device in the high half
  std::uint32_t classCode = 0;    // base class, sub-class, programming interface
  std::uint8_t revision = 0;
  std::uint8_t headerType = 0;
  std::uint16_t command = 0;
  std::uint16_t status = 0;
  std::array<std::uint32_t, 2> bars{};      // values at power-on
  std::array<std::uint32_t, 2> barSizes{};  // aperture sizes, powers of two; 0: no BAR
  std::uint32_t ioBar = 0;                  // BAR2's value at power-on
  std::uint32_t ioBarSize = 0;              // bytes of I/O space, a power of two; 0: no I/O BAR
  std::uint8_t latencyTimer = 0;
  std::uint32_t romBar = 0;
  std::uint32_t romSize = 0;  // 0: no expansion ROM BAR
  std::uint32_t subsystem = 0;
  std::uint8_t interruptPin = 0;
  std::uint8_t secondaryBus = 0;  // bridges
  bool agp = false;               // an AGP capability at agpOffset
  std::uint8_t agpOffset = kAgpCapabilityOffset;
  struct Capability {
    std::uint8_t offset;
    std::uint8_t id;
    std::uint8_t next;
    std::optional<std::uint16_t> word;  // the capability's own word at offset + 2
  };
  std::vector<Capability> capabilities;  // raw entries, written after the AGP one
  std::uint8_t capabilityPointer = 0;    // the byte at 0x34
};

class PciFunction {
 public:
  explicit PciFunction(const PciFunctionSetup& setup);
  virtual ~PciFunction();
  PciFunction(const PciFunction&) = delete;
  PciFunction& operator=(const PciFunction&) = delete;

  std::uint8_t bus() const { return bus_; }
  std::uint8_t device() const { return device_; }
  std::uint8_t function() const { return function_; }

  // reg is rounded down to its dword.
  std::uint32_t ReadConfig32(std::uint8_t reg) const;
  // Writes width bytes from offset on, each through its byte's write mask.
  void WriteConfig(std::uint8_t offset, std::uint32_t value, int width);
  const std::array<std::uint8_t, 256>& ConfigSpace() const { return config_; }
  void SetMultiFunction() { config_[kCfgHeaderType] |= 0x80; }

  std::uint16_t Command() const;
  bool MemoryDecoding() const { return (Command() & kCommandMemory) != 0; }
  std::uint32_t BarBase(int index) const;
  std::uint32_t BarSize(int index) const { return barSizes_[index]; }
  bool RomDecoding() const;  // ROM BAR enabled and memory decoding on
  std::uint32_t RomBase() const;
  std::uint32_t RomSize() const { return romSize_; }

  // Memory cycles: whether the function claims the address now, and the access itself.
  virtual bool DecodesMemory(std::uint32_t physical) const;
  virtual std::uint32_t MemoryLoad(std::uint32_t physical, int width);
  virtual void MemoryStore(std::uint32_t physical, std::uint32_t value, int width);

 private:
  void Put(std::uint8_t offset, std::uint32_t value, int width);
  void Writable(std::uint8_t offset, std::uint32_t mask, int width);

  std::uint8_t bus_;
  std::uint8_t device_;
  std::uint8_t function_;
  std::array<std::uint32_t, 2> barSizes_;
  std::uint32_t romSize_;
  std::uint8_t romBarOffset_;
  std::array<std::uint8_t, 256> config_{};
  std::array<std::uint8_t, 256> writable_{};
  std::array<std::uint8_t, 256> clearedByOne_{};
};

}  // namespace sim
