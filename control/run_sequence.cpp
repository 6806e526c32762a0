#include "control/run_sequence.h"

#include <cstdio>

#include "control/banner.h"
#include "control/font_file.h"
#include "control/options.h"
#include "control/reboot.h"
#include "control/report_status.h"
#include "hw/card_discovery.h"
#include "image/new_image.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "update/update_card.h"

namespace control {

ui::StatusCode cardStatus;
ui::StatusCode runSummary;
ui::StatusCode everyStatus;
CardOutcome cardOutcomes[hw::kCardTableSize];

namespace {
constexpr int kRebootDidNotHappen = 1;
CardFilter cardFilter = nullptr;
// Of the card loop: the cards programmed, and whether every card that failed had its old BIOS
// written back.
int programmedCards = 0;
bool restoredOnly = true;

bool CardChosen(int index) {
  return cardFilter == nullptr || cardFilter(hw::GetCardRecord(index).pciAddress);
}

// The index of the last card the loop treats, -1 when it treats none.
int LastChosenCard(int cardCount) {
  for (int index = cardCount - 1; index >= 0; --index) {
    if (CardChosen(index))
      return index;
  }
  return -1;
}

int ChosenCardCount(int cardCount) {
  int chosen = 0;
  for (int index = 0; index < cardCount; ++index)
    chosen += CardChosen(index) ? 1 : 0;
  return chosen;
}

void EndEarly(ui::StatusCode status) {
  cardStatus = runSummary = everyStatus = status;
}

void ShowModeLine(int cardCount) {
  std::snprintf(ui::messageLine, sizeof ui::messageLine, "%s%s mode",
                cardCount == 1 ? "Single-card " : "Multi-card ",
                options.infoOnly ? "information" : "programming");
  ui::ShowHeading(ui::messageLine);
}
}  // namespace

void InstallCardFilter(CardFilter filter) {
  cardFilter = filter;
}

void ResetRunState() {
  cardStatus = runSummary = everyStatus = ui::kSuccess;
  for (CardOutcome& outcome : cardOutcomes)
    outcome = {false, ui::kSuccess, false};
  programmedCards = 0;
  restoredOnly = true;
}

void StartAndRunCards() {
  WriteFontFile();
  ui::ConsoleOpen();  // a refused text mode is not reported: the run goes on in the current one
  ui::ShowHeading(ComposeBanner());

  const ui::StatusCode imageStatus = options.imagePathTooLong
                                         ? ui::kCannotOpenNewImage
                                         : image::LoadNewImageInfo(ChosenNewImage());
  if (imageStatus != ui::kSuccess) {
    EndEarly(imageStatus);
    return;
  }
  // A comparison shows each card's difference from a short image; programming refuses it.
  if (!options.infoOnly && !options.compareOnly && !image::NewImageFillsEeprom()) {
    EndEarly(ui::kNewImageTooShort);
    return;
  }

  int cardCount = hw::FindCards();
  if (cardCount > hw::kCardTableSize)
    cardCount = hw::kCardTableSize;
  // A choice of cards that leaves none is a run that finds none.
  if (cardCount <= 0 || ChosenCardCount(cardCount) == 0) {
    EndEarly(ui::kNoDevices);
    return;
  }
  ShowModeLine(ChosenCardCount(cardCount));
  RunCardLoop(cardCount);
  cardStatus = ui::kSuccess;
}

void RunCardLoop(int cardCount) {
  runSummary = ui::kSuccess;
  const update::CardChoices choices = ChosenForCards();
  const ReportForm form = ChosenReportForm();
  update::NoteKeptBackupOnCards(cardCount, choices, cardFilter == nullptr ? nullptr : CardChosen);
  restoredOnly = true;
  programmedCards = 0;
  const int lastChosen = LastChosenCard(cardCount);
  for (int index = 0; index <= lastChosen; ++index) {
    if (!CardChosen(index))
      continue;
    cardStatus = update::UpdateCard(index, cardCount, choices);
    cardOutcomes[index] = {true, cardStatus, update::oldBiosRestored};
    ReportStatus(ui::kSuccess, cardStatus, form);
    everyStatus |= cardStatus;
    // A card that was not fully enabled at discovery is shown but does not count: it was not
    // in use, so its failure asks for no support and blocks no reboot.
    if (hw::CardWasEnabled(index))
      runSummary |= cardStatus;
    if (cardStatus == ui::kSuccess && !options.infoOnly && !options.compareOnly)
      ++programmedCards;
    if (cardStatus != ui::kSuccess && hw::CardWasEnabled(index) && !update::oldBiosRestored)
      restoredOnly = false;
    if (index != lastChosen)
      ui::PauseBetweenCards(ChosenInteraction());
    // A card given its old BIOS back is as it was: the next card is still treated.
    if ((cardStatus & ui::kCategoryFatal) != 0 && !update::oldBiosRestored)
      break;
  }
}

int EndRun(ReportForm form) {
  ReportStatus(runSummary, cardStatus, form);
  // Whatever went wrong stays on the screen until a key is pressed, even under -n.
  const ui::Interaction finalInteraction =
      runSummary == ui::kSuccess ? ChosenInteraction() : ui::Interaction::kAsk;
  // A card given its old BIOS back is as it was and needs no reboot, but another card that
  // took its new BIOS does.
  const bool rebootOffered = !options.compareOnly && !options.infoOnly &&
                             (runSummary == ui::kSuccess || (programmedCards > 0 && restoredOnly));
  const bool reboot = ui::FinalPrompt(rebootOffered, finalInteraction);
  ui::ConsoleClose();
  RemoveFontFile();
  if (!reboot)
    return 0;
  RebootMachine();
  return kRebootDidNotHappen;
}

}  // namespace control
