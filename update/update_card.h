#pragma once

#include "ui/status_codes.h"
#include "update/card_choices.h"

namespace update {

// The whole treatment of one adapter: open, identify, header, then one of the three jobs.
ui::StatusCode UpdateCard(int cardIndex, int cardCount, const CardChoices& choices);

}  // namespace update
