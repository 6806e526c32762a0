#pragma once

#include "hw/flash_commands.h"
#include "ui/status_codes.h"
#include "update/card_choices.h"

namespace update {

// The programming job for an adapter that UpdateCard has opened and identified.
ui::StatusCode ProgramCard(int cardIndex, int cardCount, hw::EepromId id,
                           const CardChoices& choices);

}  // namespace update
