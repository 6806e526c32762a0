// The programming job: checks, backup, optional erase, confirmation, upload, verification, and
// the re-upload of the saved BIOS when the new one did not go in.
#include "update/program_card.h"

#include "hw/card_discovery.h"
#include "hw/eeprom_parts.h"
#include "hw/flash_commands.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "image/backup_and_verify.h"
#include "image/backup_name.h"
#include "image/block_source.h"
#include "image/kept_backup.h"
#include "image/version_info.h"
#include "ui/console.h"
#include "ui/progress_tick.h"
#include "ui/prompts.h"
#include "update/compatibility.h"
#include "update/compose_message.h"
#include "update/program_from_source.h"
#include "update/update_card.h"

namespace update {

bool oldBiosRestored = false;

namespace {

using ui::StatusCode;

void Show(const char* text) {
  ComposeMessage("%s", text);
  ShowMessage();
}

StatusCode CheckCompatibility(int cardIndex, const CardChoices& choices) {
  const image::VersionInfo& newImage = image::newImageInfo;
  const image::VersionInfo& card = image::cardImageInfo;
  if (newImage.pciId != hw::GetCardRecord(cardIndex).pciId)
    return ui::kIncompatibleChipType;
  if (choices.skipCompatibilityCheck)
    return ui::kSuccess;
  if (!MemoryConfigMatches(newImage, card))
    return ui::kIncompatibleMemoryConfig;
  if (!ChipTypeMatches(newImage, card))
    return ui::kIncompatibleChipType;
  return ui::kSuccess;
}

// Returns the upload flag: 0 when the user declined the erase.
int OfferErase(int cardIndex, int cardCount, ui::Interaction interaction) {
  ComposeMessage("\nYou are about to erase on-card BIOS, with a revision of %s.\n",
                 image::cardImageInfo.revisionText);
  ShowMessage();
  if (!ui::ConfirmErase(cardCount, cardIndex, interaction))
    return 0;
  Show("Erasing old BIOS ...\n");
  hw::EraseEeprom();
  Show("\nOn-card BIOS erased.\n");
  return 1;
}

void ShowReplaceNotice(bool erased) {
  const image::VersionInfo& newImage = image::newImageInfo;
  if (erased) {
    ComposeMessage("\nYou are about to upload a new %s BIOS image, with a revision of %s.\n",
                   newImage.nameText, newImage.revisionText);
  } else {
    ComposeMessage(
        "\nYou are about to replace on-card BIOS, with a revision of %s,\nwith a %s BIOS image, "
        "with a revision of %s.\n",
        image::cardImageInfo.revisionText, newImage.nameText, newImage.revisionText);
  }
  ShowMessage();
}

// The screen goes blank during an upload: said, and a key waited for, before it starts.
void ShowBlankNotice(const char* prompt) {
  Show(
      "The screen will go blank during the programming of the BIOS.\nWatch the Scroll Lock LED "
      "on the keyboard for progress.\n");
  ui::ShowPrompt(prompt);
  ui::ReadAnyKey();
}

// EraseEeprom resumes the adapter when it ends; the writes that follow must find it stopped.
void EraseStopped() {
  hw::EraseEeprom();
  hw::QuiesceCard(hw::romWindow);
}

// Returns the upload flag after the upload of the new image. A part that can only clear bits is
// erased first unless the user's erase has just done it: a declined erase must not leave it
// to fail at every page that sets a bit.
int UploadNewImage(hw::EepromId id, bool erased, int uploadFlag) {
  hw::QuiesceCard(hw::romWindow);
  if (hw::ErasesBeforeUpload(id) && !erased)
    EraseStopped();
  image::BlockSource source{};
  std::uint32_t pages = 0;
  if (image::OpenBlockSource(source, image::ImageSource::kNewImage))
    pages = ProgramFromSource(source, id, uploadFlag);
  hw::ResumeCard(hw::romWindow);
  ui::ProgressTick(-1);
  // A file that has gone or become unreadable since start-up wrote nothing: that is a failed
  // upload, whatever the flag held before.
  return pages == 0 ? 0 : uploadFlag;
}

void ShowOldBiosKept() {
  ComposeMessage("\nUpload of old BIOS failed.\n");
  AppendMessage("\nOld BIOS image has been stored in file %s.\n", image::kBackupFileName);
  ShowMessage();
}

// cause: the status that started the re-upload. Once the old BIOS is back and verified, the
// card ends with that cause, not critical any more since rebooting is safe: a run that did not
// install the new image never reads as a success. A declined update is no failure and wrote
// nothing new; when its re-upload cannot write a block, the card ends as a failed re-upload
// does: it does not hold the old BIOS that VBXXXXXX holds.
StatusCode ReuploadOldBios(hw::EepromId id, StatusCode cause) {
  StatusCode status = cause == ui::kUserDeclined ? ui::kDataCompareFailure : cause;
  int uploadFlag = 0;
  image::BlockSource source{};
  if (!image::OpenBlockSource(source, image::ImageSource::kBackupFile)) {
    status = ui::kCannotOpenBackup;
  } else {
    hw::QuiesceCard(hw::romWindow);
    // The part may be slow after a failed write: give every poll twice the time.
    hw::flashProfile.pollLimit = static_cast<std::uint16_t>(hw::flashProfile.pollLimit * 2);
    // Over a half-written new image a part that can only clear bits would fail wherever the old
    // BIOS needs a bit set again.
    if (hw::ErasesBeforeUpload(id))
      EraseStopped();
    ProgramFromSource(source, id, uploadFlag);
    hw::ResumeCard(hw::romWindow);
  }
  ui::ProgressTick(-1);
  if (uploadFlag == 1) {
    Show("\nVerifying uploaded data ...\n");
    status = image::VerifyEeprom(image::ImageSource::kBackupFile);
    if (status == ui::kSuccess) {
      image::DeleteBackupFile();
      Show("\nUpload of old BIOS successful.\n");
      oldBiosRestored = true;
      return cause & ~ui::kCritical;
    }
  }
  ShowOldBiosKept();
  return status;
}

}  // namespace

StatusCode ProgramCard(int cardIndex, int cardCount, hw::EepromId id, const CardChoices& choices) {
  StatusCode status = CheckCompatibility(cardIndex, choices);
  if (status != ui::kSuccess)
    return status;
  Show("Creating backup of existing BIOS ...\n");
  status = image::WriteBackup();
  if (status != ui::kSuccess)
    return status;

  int uploadFlag = 1;
  bool erased = false;
  if (choices.eraseFirst) {
    uploadFlag = OfferErase(cardIndex, cardCount, choices.interaction);
    erased = uploadFlag == 1;
  }
  ShowReplaceNotice(erased);
  if (!ui::ConfirmUpdate(cardCount, cardIndex, choices.interaction)) {
    // After an accepted erase the card holds no BIOS: the old one goes back from VBXXXXXX,
    // and the user is told first, as before any upload, since the screen goes blank.
    if (erased) {
      Show("\nThe on-card BIOS has been erased: the old BIOS goes back onto the card.\n");
      ShowBlankNotice("\nHit any key to Upload the old BIOS ... ");
      return ReuploadOldBios(id, ui::kUserDeclined);
    }
    image::NoteBackupStillOnCard();
    return ui::kUserDeclined;
  }

  ShowBlankNotice("\nHit any key to Upload the new BIOS ... ");

  uploadFlag = UploadNewImage(id, erased, uploadFlag);
  if (uploadFlag == 1) {
    Show("\nVerifying uploaded data ...\n");
    status = image::VerifyEeprom(image::ImageSource::kNewImage);
    if (status == ui::kSuccess) {
      ComposeMessage("\nProgramming of card ");
      if (cardCount > 1)
        AppendMessage("%d ", cardIndex);
      AppendMessage("complete.\n");
      ShowMessage();
      image::DeleteBackupFile();
      return ui::kSuccess;
    }
    Show("\nVerification failed - attempting re-upload of old BIOS ...\n");
  } else {
    Show("\nUpload of new BIOS failed - Attempting re-upload of old BIOS.\n");
    status = ui::kNewBiosWriteFailed;
  }
  return ReuploadOldBios(id, status);
}

}  // namespace update
