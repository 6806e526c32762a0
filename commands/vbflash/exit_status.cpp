#include "commands/vbflash/exit_status.h"

namespace linuxpc {
namespace {
constexpr std::uint32_t kCategories = 0xFFFF0000;
constexpr std::uint32_t kUserDecision = 0x00800000;
}  // namespace

int ShellExitStatus(int programStatus, std::uint32_t everyStatus) {
  if (programStatus == kExitNoReset)
    return kExitNoReset;
  if (everyStatus == 0)
    return kExitSuccess;
  // A refusal mixed with a failure of another card is a failure.
  if ((everyStatus & kCategories) == kUserDecision)
    return kExitDeclined;
  return kExitFailed;
}

}  // namespace linuxpc
