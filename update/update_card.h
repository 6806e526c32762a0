#pragma once

#include "ui/status_codes.h"
#include "update/card_choices.h"

namespace update {

// The whole treatment of one adapter: open, identify, header, then one of the three jobs.
ui::StatusCode UpdateCard(int cardIndex, int cardCount, const CardChoices& choices);

// Whether the card treated last ended with its old BIOS written back and verified: it holds
// what it held before the run, so its failure stops no loop over the cards. UpdateCard clears
// it for each card.
extern bool oldBiosRestored;

// Before a programming run's first card: a complete VBXXXXXX that some card of the card table
// still holds is no only copy of anything (a declined update of card 1 left it), so it is
// noted as on a card and saved over as any backup (see KeptBackupAtRisk).
// chosen: whether the run treats the card of an index (null: every card). A card the run does
// not treat is neither opened nor read here.
using CardChosenAt = bool (*)(int index);
void NoteKeptBackupOnCards(int cardCount, const CardChoices& choices, CardChosenAt chosen);

}  // namespace update
