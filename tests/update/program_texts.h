// The texts a programming run shows, as the tests expect them.
#pragma once

#include "tests/support/program_texts.h"

namespace updatetest {

inline constexpr const char* kHeader = "-- Quendril VTQ --\n\n";
inline constexpr const char* kCreatingBackup = "Creating backup of existing BIOS ...\n";
inline constexpr const char* kReplaceNotice =
    "\nYou are about to replace on-card BIOS, with a revision of 01.50,\nwith a Quendril VTQ "
    "BIOS image, with a revision of 01.69.\n";
inline constexpr const char* kEraseNotice =
    "\nYou are about to erase on-card BIOS, with a revision of 01.50.\n";
inline constexpr const char* kEraseQuestion = "Do you wish to erase BIOS now? ([Y]/N): ";
inline constexpr const char* kErasing = "Erasing old BIOS ...\n";
inline constexpr const char* kErased = "\nOn-card BIOS erased.\n";
inline constexpr const char* kUploadNotice =
    "\nYou are about to upload a new Quendril VTQ BIOS image, with a revision of 01.69.\n";
inline constexpr const char* kUpdateQuestion = "Do you wish to update BIOS now? ([Y]/N): ";
inline constexpr const char* kYes = "Y\n\n";
inline constexpr const char* kNo = "N\n\n";
inline constexpr const char* kBlankNotice =
    "The screen will go blank during the programming of the BIOS.\nWatch the Scroll Lock LED on "
    "the keyboard for progress.\n";
inline constexpr const char* kUploadKey = "\nHit any key to Upload the new BIOS ... ";
// An erased card whose update was declined gets its old BIOS back, told first.
inline constexpr const char* kErasedGoesBack =
    "\nThe on-card BIOS has been erased: the old BIOS goes back onto the card.\n";
inline constexpr const char* kOldBiosKey = "\nHit any key to Upload the old BIOS ... ";
inline constexpr const char* kVerifying = "\nVerifying uploaded data ...\n";
inline constexpr const char* kComplete = "\nProgramming of card complete.\n";
inline constexpr const char* kUploadFailed =
    "\nUpload of new BIOS failed - Attempting re-upload of old BIOS.\n";
inline constexpr const char* kVerificationFailed =
    "\nVerification failed - attempting re-upload of old BIOS ...\n";
inline constexpr const char* kOldBiosRestored = "\nUpload of old BIOS successful.\n";
inline constexpr const char* kOldBiosKept =
    "\nUpload of old BIOS failed.\n\nOld BIOS image has been stored in file VBXXXXXX.\n";
inline constexpr const char* kBackupKeptLine =
    "\nBackup BIOS file image VBXXXXXX kept: it holds a BIOS from an earlier run that\nthe card "
    "no longer holds. To restore it, copy VBXXXXXX to another name and\nprogram the copy with "
    "-f= (add -o if the card was left erased).\n";
inline constexpr const char* kDeclined = "You have chosen not to upload a new BIOS.\n";
inline constexpr const char* kRebootPrompt =
    "Changes will take effect after reboot.\n\nDo you wish to reboot now? (Y/[N]): ";
inline constexpr const char* kExitPrompt = "\nHit any key to exit ...\n ";
inline constexpr const char* kSupport = testsupport::kSupportLine;
inline constexpr const char* kSupportBeforeReboot = testsupport::kSupportBeforeRebootingLine;

}  // namespace updatetest
