// The run from the Windows check to the exit: start, the loop over the cards, the end.
#pragma once

#include "control/report_status.h"
#include "hw/card_discovery.h"
#include "hw/pci_config.h"
#include "ui/status_codes.h"

namespace control {

// The status of the card processed last, or of an early failure; 0 after a completed loop.
extern ui::StatusCode cardStatus;
// The OR of the statuses of the cards enabled at discovery, or the status of an early failure.
extern ui::StatusCode runSummary;
// The OR of every card's status, enabled or not, or the status of an early failure: the whole
// outcome, for a host that reports it to its caller.
extern ui::StatusCode everyStatus;

// What the card loop did with each card of the table, for a host that tells it card by card.
struct CardOutcome {
  bool treated;           // the loop ran the card's job
  ui::StatusCode status;  // the job's status
  bool oldBiosRestored;   // after a failure the old BIOS was written back and verified
};
extern CardOutcome cardOutcomes[hw::kCardTableSize];

void ResetRunState();

// Which cards of the table the card loop treats, asked by their PCI address; the others are
// passed over and keep their numbers. The entry installs it and it stays for every run, as the
// platform does; none (the start) treats every card.
using CardFilter = bool (*)(hw::PciAddress address);
void InstallCardFilter(CardFilter filter);

// Font file, console, banner, new image, discovery, mode line and the card loop. An early
// failure leaves its status in cardStatus and runSummary.
void StartAndRunCards();

// The loop over cardCount cards, from runSummary 0.
void RunCardLoop(int cardCount);

// Summary written in the given form, end prompt, console and font file; the reboot when chosen.
// Returns the exit status.
int EndRun(ReportForm form);

}  // namespace control
