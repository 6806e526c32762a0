// Discovery of the supported display adapters: a read-only scan of function 0 of every device
// on every bus the PCI BIOS reports.
#include "hw/card_discovery.h"

#include "hw/pci_config.h"

namespace hw {

CardRecord CardTable[kCardTableSize];

namespace {

struct SupportedAdapter {
  std::uint32_t pciId;  // vendor in the low half, device in the high half
};

constexpr SupportedAdapter kSupportedAdapters[] = {
    {0x0010104A},
    {0x00671033},
    {0x00BD1033},
};

constexpr std::uint32_t kNothingThere = 0xFFFFFFFF;
constexpr std::uint16_t kVgaClassWord = 0x0300;  // display controller, VGA compatible
constexpr std::uint16_t kCapabilitiesListBit = 0x10;
constexpr std::uint8_t kAgpCapabilityId = 0x02;
constexpr unsigned kDevicesPerBus = 32;
// A capability list has room for at most 48 entries of 4 bytes above the header; more steps
// than that means the pointers form a cycle.
constexpr int kMaxCapabilitySteps = 48;

constexpr std::uint32_t kRegId = 0x00;
constexpr std::uint32_t kRegCommandStatus = 0x04;
constexpr std::uint32_t kRegStatus = 0x06;
constexpr std::uint32_t kRegRevision = 0x08;
constexpr std::uint32_t kRegClassWord = 0x0A;
constexpr std::uint32_t kRegRomBar = 0x30;
constexpr std::uint32_t kRegCapabilitiesPointer = 0x34;

// I/O space, memory space and bus master enable of the command register.
constexpr std::uint32_t kEnabledBits = 0x0007;

}  // namespace

void ResetCardTable() {
  for (auto& record : CardTable)
    record = CardRecord{};
}

int SupportedCardCount() {
  return static_cast<int>(sizeof kSupportedAdapters / sizeof kSupportedAdapters[0]);
}

std::uint32_t SupportedCardId(int index) {
  return kSupportedAdapters[index].pciId;
}

int IsSupportedCard(std::uint32_t pciId) {
  for (const auto& adapter : kSupportedAdapters) {
    if (adapter.pciId == pciId)
      return 1;
  }
  return 0;
}

int HasAgpCapability(ConfigAddress configAddress) {
  if ((ConfigRead16(configAddress + kRegStatus) & kCapabilitiesListBit) == 0)
    return 0;
  std::uint8_t pointer = ConfigRead8(configAddress + kRegCapabilitiesPointer);
  for (int step = 0; step < kMaxCapabilitySteps; ++step) {
    const std::uint16_t entry = ConfigRead16(configAddress + pointer);
    if ((entry & 0xFF) == kAgpCapabilityId)
      return 1;
    pointer = static_cast<std::uint8_t>(entry >> 8);
    if (pointer == 0x00 || pointer == 0xFF)
      return 0;
  }
  return 0;
}

int FindCards() {
  const int busCount = PciBusCount();
  int count = 0;
  for (int bus = 0; bus < busCount; ++bus) {
    for (unsigned device = 0; device < kDevicesPerBus; ++device) {
      const PciAddress address = MakePciAddress(static_cast<unsigned>(bus), device, 0);
      const ConfigAddress cfg = PciConfigAddress(address);
      const std::uint32_t id = ConfigRead32(cfg + kRegId);
      if (id == kNothingThere)
        continue;
      if (ConfigRead16(cfg + kRegClassWord) != kVgaClassWord)
        continue;
      const std::uint32_t commandStatus = ConfigRead32(cfg + kRegCommandStatus);
      const std::uint32_t romBar = ConfigRead32(cfg + kRegRomBar);
      const std::uint8_t revision = ConfigRead8(cfg + kRegRevision);
      const std::int32_t hasAgp = HasAgpCapability(cfg);
      if (!IsSupportedCard(id))
        continue;
      CardTable[count] = CardRecord{address, commandStatus, romBar, id, revision, hasAgp};
      ++count;
      // The table is full: any further adapter could not be named by a card index.
      if (count == kCardTableSize)
        return count;
    }
  }
  return count;
}

const CardRecord& GetCardRecord(int index) {
  return CardTable[index];
}

int CardWasEnabled(int index) {
  return (CardTable[index].commandStatus & kEnabledBits) == kEnabledBits ? 1 : 0;
}

}  // namespace hw
