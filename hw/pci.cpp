// Placeholder: discovery comes with the hardware access layer.
#include "hw/pci.h"

namespace hw {

CardRecord CardTable[kCardTableSize];

void ResetCardTable() {
  for (auto& record : CardTable) record = CardRecord{};
}
int FindCards() { return 0; }
const CardRecord& GetCardRecord(int index) { return CardTable[index]; }
int CardWasEnabled(int index) { return (CardTable[index].commandStatus & 7) == 7; }

}  // namespace hw
