// Placeholder run: the spine replaces it.
#include "control/program_main.h"

#include "control/options.h"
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
  ParseOptions(argc, argv);
  return 0;
}

}  // namespace control
