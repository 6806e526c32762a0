// The treatment of one adapter: open it, read who it is, then inform, compare or program.
#include "update/update_card.h"

#include "hw/card_discovery.h"
#include "hw/eeprom_parts.h"
#include "hw/flash_commands.h"
#include "hw/rom_window.h"
#include "image/backup_and_verify.h"
#include "image/bios_check.h"
#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "image/kept_backup.h"
#include "image/new_image.h"
#include "image/read_version_info.h"
#include "image/version_info.h"
#include "update/compatibility.h"
#include "update/compose_message.h"
#include "update/program_card.h"

namespace update {
namespace {

using ui::StatusCode;

// Memory decoding on while the EEPROM is reached through the ROM window.
constexpr std::uint32_t kMemorySpaceEnable = 0x2;

bool NewImageAvailable() {
  return image::NewImage().fromFile || image::EmbeddedImage.builtInImagePresent != 0;
}

void ShowHeader(int cardIndex, int cardCount) {
  ComposeMessage("-- %s --", image::cardImageInfo.nameText);
  if (cardCount > 1)
    AppendMessage("   (Card %d)", cardIndex);
  AppendMessage("\n\n");
  ShowMessage();
}

StatusCode InformationJob(int cardIndex, int cardCount) {
  const image::VersionInfo& newImage = image::newImageInfo;
  image::VersionInfo& card = image::cardImageInfo;
  const bool available = NewImageAvailable();
  if (available) {
    ComposeMessage("%s BIOS to be uploaded (from file %s) has a revision of %s.\n",
                   newImage.nameText, image::NewImage().name, newImage.revisionText);
    ShowMessage();
  }
  ComposeMessage("BIOS on card ");
  if (cardCount > 1)
    AppendMessage("%d ", cardIndex);
  if (card.revisionLength > 0) {
    AppendMessage("has a revision of %s.", card.revisionText);
  } else {
    AppendMessage("has no accessible version information!.\n");
    // Nothing on the card can be trusted to match: force the memory-configuration warning.
    card.memoryConfig = static_cast<std::uint16_t>(~newImage.memoryConfig);
  }
  ShowMessage();
  // A revision text says nothing of the rest: a card whose upload was cut short shows the new
  // revision over a BIOS that will not start.
  if (!image::OnCardBiosIntact()) {
    ComposeMessage("\nWarning. BIOS on card is corrupt.\n");
    ShowMessage();
  }
  if (!available)
    return ui::kSuccess;
  if (!MemoryConfigMatches(card, newImage)) {
    ComposeMessage("\nWarning. BIOS image is not compatible with memory configuration of card.\n");
    ShowMessage();
  } else if (!ChipTypeMatches(card, newImage)) {
    ComposeMessage("\nWarning. BIOS image is not compatible with chip type of card.\n");
    ShowMessage();
  }
  return ui::kSuccess;
}

StatusCode ComparisonJob(int cardIndex, int cardCount) {
  ComposeMessage("Comparing on-chip BIOS with new BIOS (from file %s) ...\n",
                 image::NewImage().name);
  ShowMessage();
  const StatusCode status = image::VerifyEeprom(image::ImageSource::kNewImage);
  if (cardCount > 1) {
    ComposeMessage("\nCard %d ", cardIndex);
  } else {
    ComposeMessage("\n");
  }
  AppendMessage(status == ui::kSuccess ? "BIOS images are identical.\n"
                                       : "BIOS images are different.\n");
  ShowMessage();
  // A comparison tells, it does not fail the run: the loop over the cards goes on.
  return status & ui::kComparisonModeMask;
}

StatusCode OpenedCard(int cardIndex, int cardCount, const CardChoices& choices) {
  const hw::CardRecord& record = hw::GetCardRecord(cardIndex);
  hw::SetRegisterProfile(record.pciId, hw::romWindow);

  image::VersionInfo& card = image::cardImageInfo;
  card.nameLength = image::kTextCapacity;
  card.revisionLength = image::kTextCapacity;
  image::ReadVersionInfo(nullptr, image::kImageSize, card);

  const hw::EepromId id = hw::IdentifyEeprom();
  if (!choices.anyEeprom && !hw::IsAcceptedEeprom(id))
    return ui::kEepromNotExpected;

  ShowHeader(cardIndex, cardCount);
  if (choices.informationOnly)
    return InformationJob(cardIndex, cardCount);
  if (!NewImageAvailable())
    return ui::kUserDeclined;
  if (choices.comparisonOnly)
    return ComparisonJob(cardIndex, cardCount);
  return ProgramCard(cardIndex, cardCount, id, choices);
}

}  // namespace

void NoteKeptBackupOnCards(int cardCount, const CardChoices& choices, CardChosenAt chosen) {
  int chosenCount = 0;
  for (int index = 0; index < cardCount; ++index)
    chosenCount += chosen == nullptr || chosen(index) ? 1 : 0;
  // With one card the backup step itself compares the file with the only card there is.
  if (chosenCount < 2 || choices.informationOnly || choices.comparisonOnly ||
      !NewImageAvailable() || !image::KeptBackupAtRisk()) {
    return;
  }
  for (int index = 0; index < cardCount; ++index) {
    if (chosen != nullptr && !chosen(index))
      continue;
    if (hw::MapRomWindow(index) != 0)
      continue;
    hw::OpenCard(index, kMemorySpaceEnable, hw::romWindow);
    hw::SetRegisterProfile(hw::GetCardRecord(index).pciId, hw::romWindow);
    const bool holds = image::VerifyEeprom(image::ImageSource::kBackupFile) == ui::kSuccess;
    hw::CloseCard(index, hw::romWindow);
    if (holds) {
      image::NoteBackupStillOnCard();
      return;
    }
  }
}

StatusCode UpdateCard(int cardIndex, int cardCount, const CardChoices& choices) {
  oldBiosRestored = false;
  if (hw::MapRomWindow(cardIndex) != 0)
    return ui::kCannotMapBios;
  hw::OpenCard(cardIndex, kMemorySpaceEnable, hw::romWindow);
  const StatusCode status = OpenedCard(cardIndex, cardCount, choices);
  hw::CloseCard(cardIndex, hw::romWindow);
  return status;
}

}  // namespace update
