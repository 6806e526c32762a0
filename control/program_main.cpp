#include "control/program_main.h"

#include "control/banner.h"
#include "control/console.h"
#include "control/options.h"
#include "control/run_sequence.h"
#include "control/windows_check.h"
#include "hw/flash.h"
#include "hw/pci.h"
#include "hw/rom_window.h"
#include "image/version_info.h"

namespace control {

int ProgramMain(int argc, const char* const* argv) {
  ResetOptions();
  hw::ResetCardTable();
  hw::ResetRomWindow();
  hw::ResetFlashProfile();
  image::ResetVersionInfo();
  ResetRunState();
  messageLine[0] = '\0';

  ParseOptions(argc, argv);
  if (options.nothingToDo || options.badOption || options.usageRequested) {
    WriteUsage();
    return 0;
  }

  if (!options.allowWindows && WindowsActive()) {
    // Shown in full whatever -q says; no font file, no console.
    cardStatus = runSummary = kWindowsActive;
    options.quiet = false;
  } else {
    StartAndRunCards();
  }
  return EndRun();
}

}  // namespace control
