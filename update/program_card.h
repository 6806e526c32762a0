#pragma once

#include "control/status_codes.h"
#include "hw/flash.h"

namespace update {

// The programming job for an adapter that UpdateCard has opened and identified.
control::StatusCode ProgramCard(int cardIndex, int cardCount, hw::EepromId id);

}  // namespace update
