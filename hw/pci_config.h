// PCI configuration access through mechanism #1 at ports 0CF8h/0CFCh.
#pragma once

#include <cstdint>

namespace hw {

// Bus in bits 15-8, device in bits 7-3, function in bits 2-0.
using PciAddress = std::uint16_t;

// A configuration-space address as the 0CF8h latch takes it: the enable bit, bus, device and
// function, and a byte offset into the function's 256 bytes. It has its own type so that an
// address and a value cannot change places in ConfigWrite32.
struct ConfigAddress {
  std::uint32_t value;

  constexpr explicit ConfigAddress(std::uint32_t latchValue) : value(latchValue) {}
  friend constexpr ConfigAddress operator+(ConfigAddress address, std::uint32_t offset) {
    return ConfigAddress(address.value + offset);
  }
  friend constexpr bool operator==(ConfigAddress, ConfigAddress) = default;
};

int PciBusCount();
PciAddress MakePciAddress(unsigned bus, unsigned device, unsigned function);
ConfigAddress PciConfigAddress(PciAddress address);

// configAddress is PciConfigAddress(...) plus a byte offset; any offset may be read.
std::uint32_t ConfigRead32(ConfigAddress configAddress);
std::uint16_t ConfigRead16(ConfigAddress configAddress);
std::uint8_t ConfigRead8(ConfigAddress configAddress);
void ConfigWrite32(ConfigAddress configAddress, std::uint32_t value);

}  // namespace hw
