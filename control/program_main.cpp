#include "control/program_main.h"

#include "control/banner.h"
#include "control/options.h"
#include "control/run_sequence.h"
#include "control/windows_check.h"
#include "hw/card_discovery.h"
#include "hw/flash_commands.h"
#include "hw/rom_window.h"
#include "image/kept_backup.h"
#include "image/new_image.h"
#include "image/version_info.h"
#include "ui/console.h"

namespace control {

int ProgramMain(int argc, const char* const* argv) {
  ResetOptions();
  hw::ResetCardTable();
  hw::ResetRomWindow();
  hw::ResetFlashProfile();
  image::ResetVersionInfo();
  image::ResetNewImage();
  image::ForgetBackupOnCard();
  ResetRunState();
  ui::messageLine[0] = '\0';
  ui::ResetKeyInput();

  ParseOptions(argc, argv);
  if (UsageOnly()) {
    WriteUsage();
    return 0;
  }

  if (!options.allowWindows && WindowsActive()) {
    // Shown in full whatever -q says; no font file, no console.
    cardStatus = runSummary = everyStatus = ui::kWindowsActive;
    ReportForm inFull = ChosenReportForm();
    inFull.withText = true;
    return EndRun(inFull);
  }
  StartAndRunCards();
  return EndRun(ChosenReportForm());
}

}  // namespace control
