// PCI configuration access through mechanism #1 at ports 0CF8h/0CFCh.
#pragma once

#include <cstdint>

namespace hw {

// Bus in bits 15-8, device in bits 7-3, function in bits 2-0.
using PciAddress = std::uint16_t;

int PciBusCount();
PciAddress MakePciAddress(unsigned bus, unsigned device, unsigned function);
std::uint32_t PciConfigAddress(PciAddress address);

// configAddress is PciConfigAddress(...) plus a byte offset; any offset may be read.
std::uint32_t ConfigRead32(std::uint32_t configAddress);
std::uint16_t ConfigRead16(std::uint32_t configAddress);
std::uint8_t ConfigRead8(std::uint32_t configAddress);
void ConfigWrite32(std::uint32_t configAddress, std::uint32_t value);

}  // namespace hw
