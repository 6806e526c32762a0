#include "control/run_sequence.h"

#include <cstdio>

#include "control/banner.h"
#include "control/console.h"
#include "control/font_file.h"
#include "control/options.h"
#include "control/reboot.h"
#include "control/report_status.h"
#include "hw/pci.h"
#include "image/version_info.h"
#include "update/update_card.h"

namespace control {

StatusCode cardStatus;
StatusCode runSummary;

namespace {
constexpr int kRebootDidNotHappen = 1;

void EndEarly(StatusCode status) {
  cardStatus = runSummary = status;
}

void ShowModeLine(int cardCount) {
  std::snprintf(messageLine, sizeof messageLine, "%s%s mode",
                cardCount == 1 ? "Single-card " : "Multi-card ",
                options.infoOnly ? "information" : "programming");
  ShowHeading(messageLine);
}
}  // namespace

void ResetRunState() {
  cardStatus = runSummary = kSuccess;
}

void StartAndRunCards() {
  WriteFontFile();
  ConsoleOpen();  // a refused text mode is not reported: the run goes on in the current one
  ShowHeading(ComposeBanner());

  const StatusCode imageStatus = image::LoadNewImageInfo();
  if (imageStatus != kSuccess) {
    EndEarly(imageStatus);
    return;
  }

  int cardCount = hw::FindCards();
  if (cardCount > hw::kCardTableSize)
    cardCount = hw::kCardTableSize;
  if (cardCount <= 0) {
    EndEarly(kNoDevices);
    return;
  }
  ShowModeLine(cardCount);
  RunCardLoop(cardCount);
  cardStatus = kSuccess;
}

void RunCardLoop(int cardCount) {
  runSummary = kSuccess;
  for (int index = 0; index < cardCount; ++index) {
    cardStatus = update::UpdateCard(index, cardCount);
    ReportStatus(kSuccess, cardStatus);
    // A card that was not fully enabled at discovery is shown but does not count: it was not
    // in use, so its failure asks for no support and blocks no reboot.
    if (hw::CardWasEnabled(index))
      runSummary |= cardStatus;
    if (index != cardCount - 1)
      PauseBetweenCards();
    if ((cardStatus & kCategoryFatal) != 0)
      break;
  }
}

int EndRun() {
  ReportStatus(runSummary, cardStatus);
  // Whatever went wrong stays on the screen until a key is pressed, even under -n.
  if (runSummary != kSuccess)
    options.nonInteractive = false;
  const bool rebootOffered = !options.compareOnly && !options.infoOnly && runSummary == kSuccess;
  const bool reboot = FinalPrompt(rebootOffered);
  ConsoleClose();
  RemoveFontFile();
  if (!reboot)
    return 0;
  RebootMachine();
  return kRebootDidNotHappen;
}

}  // namespace control
