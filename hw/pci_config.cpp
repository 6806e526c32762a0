// PCI configuration mechanism #1: an address latch at 0CF8h selects one dword of one function's
// configuration space, and the data port at 0CFCh carries it.
#include "hw/pci_config.h"

#include "interface/platform.h"

namespace hw {
namespace {

constexpr std::uint16_t kConfigAddressPort = 0x0CF8;
constexpr std::uint16_t kConfigDataPort = 0x0CFC;
constexpr std::uint32_t kPciSignature = 0x20494350;  // "PCI " from the low byte up
constexpr std::uint32_t kEnableBit = 0x80000000;

// The port only takes dword addresses; the low two bits pick a byte inside the dword.
constexpr std::uint32_t DwordOf(ConfigAddress configAddress) {
  return configAddress.value & ~3u;
}
constexpr unsigned ByteInDword(ConfigAddress configAddress) {
  return configAddress.value & 3u;
}

// The dword after the addressed one, wrapping inside the function's 256 bytes so that a value
// near the top of configuration space is never completed from the next function.
constexpr std::uint32_t NextDwordOf(ConfigAddress configAddress) {
  return (configAddress.value & ~0xFFu) | ((configAddress.value + 4) & 0xFCu);
}

// Every data transfer gets its own address write: the latch is machine-wide, and nothing may be
// assumed about what selected it last.
void SelectDword(std::uint32_t dwordAddress) {
  platform::Host().Out32(kConfigAddressPort, dwordAddress);
}

std::uint32_t ReadDword(std::uint32_t dwordAddress) {
  SelectDword(dwordAddress);
  return platform::Host().In32(kConfigDataPort);
}

}  // namespace

int PciBusCount() {
  const platform::PciBiosAnswer answer = platform::Host().PciBiosPresent();
  if (answer.carry || answer.ah != 0 || answer.edx != kPciSignature)
    return 0;
  return answer.cl + 1;
}

PciAddress MakePciAddress(unsigned bus, unsigned device, unsigned function) {
  return static_cast<PciAddress>(((bus & 0xFF) << 8) | ((device & 0x1F) << 3) | (function & 0x07));
}

ConfigAddress PciConfigAddress(PciAddress address) {
  return ConfigAddress(kEnableBit | (static_cast<std::uint32_t>(address) << 8));
}

std::uint32_t ConfigRead32(ConfigAddress configAddress) {
  const unsigned n = ByteInDword(configAddress);
  if (n == 0)
    return ReadDword(configAddress.value);
  const std::uint32_t low = ReadDword(DwordOf(configAddress));
  const std::uint32_t high = ReadDword(NextDwordOf(configAddress));
  return (low >> (8 * n)) | (high << (32 - 8 * n));
}

std::uint16_t ConfigRead16(ConfigAddress configAddress) {
  const unsigned n = ByteInDword(configAddress);
  if (n == 0) {
    SelectDword(configAddress.value);
    return platform::Host().In16(kConfigDataPort);
  }
  const std::uint32_t low = ReadDword(DwordOf(configAddress));
  if (n < 3)
    return static_cast<std::uint16_t>(low >> (8 * n));
  const std::uint32_t high = ReadDword(NextDwordOf(configAddress));
  return static_cast<std::uint16_t>((low >> 24) | ((high & 0xFF) << 8));
}

std::uint8_t ConfigRead8(ConfigAddress configAddress) {
  const unsigned n = ByteInDword(configAddress);
  if (n == 0) {
    SelectDword(configAddress.value);
    return platform::Host().In8(kConfigDataPort);
  }
  return static_cast<std::uint8_t>(ReadDword(DwordOf(configAddress)) >> (8 * n));
}

void ConfigWrite32(ConfigAddress configAddress, std::uint32_t value) {
  SelectDword(DwordOf(configAddress));
  platform::Host().Out32(kConfigDataPort, value);
}

}  // namespace hw
