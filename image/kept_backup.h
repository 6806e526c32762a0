// A "VBXXXXXX" left by an earlier run that could not bring the old BIOS back.
#pragma once

namespace image {

// Whether the existing backup file must not be written over with anything but what it holds:
// it holds a complete image (1,024 full blocks) and the new-image file given with -f= does not
// start with the same 131,072 bytes. No such file, or a shorter one, puts nothing at risk.
// A backup this run wrote, for a card that still held it when its job ended (an update
// declined), is not at risk: the card holds a second copy.
bool KeptBackupAtRisk();

// The card whose backup was written last still holds what VBXXXXXX holds, and its job ends.
void NoteBackupStillOnCard();
// A backup is about to be written: whatever VBXXXXXX holds from now on, no card is known to
// hold it. Also the state at the start of a run.
void ForgetBackupOnCard();

}  // namespace image
