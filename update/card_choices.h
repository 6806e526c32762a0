// What the command line asks of every card, handed to the card procedure by the run.
#pragma once

#include "ui/prompts.h"

namespace update {

struct CardChoices {
  bool informationOnly;         // -i: tell the revisions, change nothing
  bool comparisonOnly;          // -c: compare the EEPROM with the new image
  bool anyEeprom;               // -g: drive a part whose identifier is not accepted
  bool skipCompatibilityCheck;  // -o: only the PCI identifier must match
  bool eraseFirst;              // -e: offer a chip erase before the upload
  ui::Interaction interaction;  // -n: ask nothing
};

}  // namespace update
