// Discovery of the supported adapters on the PCI bus, and the table of the cards found.
#pragma once

#include <cstdint>

#include "hw/pci_config.h"

namespace hw {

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

int IsSupportedCard(std::uint32_t pciId);
// The supported identities, in the table's order (vendor low, device high).
int SupportedCardCount();
std::uint32_t SupportedCardId(int index);
int HasAgpCapability(ConfigAddress configAddress);
int FindCards();
const CardRecord& GetCardRecord(int index);
int CardWasEnabled(int index);

}  // namespace hw
