#include "commands/vbflash/exit_status.h"

#include "ui/status_codes.h"

namespace linuxpc {

int ShellExitStatus(int programStatus, std::uint32_t everyStatus) {
  if (programStatus == kExitNoReset)
    return kExitNoReset;
  if (everyStatus == ui::kSuccess)
    return kExitSuccess;
  // A refusal mixed with a failure of another card is a failure.
  if ((everyStatus & ~ui::kCodeMask) == ui::kCategoryUser)
    return kExitDeclined;
  // Only differences, on every card compared: no failure.
  if (everyStatus == ui::kImagesDiffer)
    return kExitDiffers;
  return kExitFailed;
}

}  // namespace linuxpc
