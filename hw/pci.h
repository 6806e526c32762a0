// PCI configuration access through mechanism #1, and discovery of the supported adapters.
#pragma once

#include <cstdint>

namespace hw {

// Bus in bits 15-8, device in bits 7-3, function in bits 2-0.
using PciAddress = std::uint16_t;

struct CardRecord {
  PciAddress pciAddress;
  std::uint32_t commandStatus;  // dword 0x04 as found at discovery
  std::uint32_t romBar;         // dword 0x30 as found at discovery
  std::uint32_t pciId;          // dword 0x00: vendor low, device high
  std::uint8_t revision;
  std::int32_t hasAgp;
};

constexpr int kCardTableSize = 73;
extern CardRecord CardTable[kCardTableSize];

void ResetCardTable();

int PciBusCount();
PciAddress MakePciAddress(unsigned bus, unsigned device, unsigned function);
std::uint32_t PciConfigAddress(PciAddress address);

// configAddress is PciConfigAddress(...) plus a byte offset; any offset may be read.
std::uint32_t ConfigRead32(std::uint32_t configAddress);
std::uint16_t ConfigRead16(std::uint32_t configAddress);
std::uint8_t ConfigRead8(std::uint32_t configAddress);
void ConfigWrite32(std::uint32_t configAddress, std::uint32_t value);

int IsSupportedCard(std::uint32_t pciId);
int HasAgpCapability(std::uint32_t configAddress);
int FindCards();
const CardRecord& GetCardRecord(int index);
int CardWasEnabled(int index);

}  // namespace hw
