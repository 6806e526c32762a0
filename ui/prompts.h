// The yes/no questions and the key waits.
#pragma once

namespace ui {

// Whether a question is put to the user. Unattended, nothing is asked: erase and upload are
// confirmed, the pause between cards passes and no reboot happens.
enum class Interaction { kAsk, kUnattended };

bool ConfirmErase(int cardCount, int cardIndex, Interaction interaction);
bool ConfirmUpdate(int cardCount, int cardIndex, Interaction interaction);
// Returns whether the user asked for a reboot.
bool FinalPrompt(bool rebootOffered, Interaction interaction);
bool PauseBetweenCards(Interaction interaction);
// Reads one key and drops it, an extended key (0 and its scan code) as one; the end of input
// ends it as well.
void ReadAnyKey();

}  // namespace ui
