#include "platform/linux/reset_port.h"

#include <sys/reboot.h>
#include <unistd.h>

#include "platform/host/floating_bus.h"

namespace linuxpc {
namespace {
constexpr std::uint8_t kPulseResetLine = 0xFE;
}

ResetPort::ResetPort(Restart restart) : restart_(restart ? std::move(restart) : RestartMachine) {}

std::uint32_t ResetPort::In(std::uint16_t /*port*/, int width) {
  return width == 1 ? 0x00 : host::AllOnes(width);  // nothing waits in the input buffer
}

void ResetPort::Out(std::uint16_t /*port*/, std::uint32_t value, int width) {
  if (width == 1 && static_cast<std::uint8_t>(value) == kPulseResetLine)
    restart_();
}

void RestartMachine() {
  ::sync();
  ::reboot(RB_AUTOBOOT);
}

}  // namespace linuxpc
