// Port 64h, the keyboard controller, as far as the program uses it: its status always shows an
// empty input buffer, and the reset command (0FEh) writes out the file buffers and asks the
// kernel to restart the machine. When the kernel refuses, the program simply goes on.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/port_map.h"

namespace linuxpc {

class ResetPort final : public host::PortHandler {
 public:
  using Restart = std::function<void()>;
  // restart is the whole reset; tests give their own. The default syncs and reboots.
  explicit ResetPort(Restart restart);

  void MapPorts(host::PortMap& ports) { ports.Map(kControllerPort, *this); }
  std::uint32_t In(std::uint16_t port, int width) override;
  void Out(std::uint16_t port, std::uint32_t value, int width) override;

  static constexpr std::uint16_t kControllerPort = 0x64;

 private:
  Restart restart_;
};

// sync, then reboot(RB_AUTOBOOT); returns only when the kernel refused.
void RestartMachine();

}  // namespace linuxpc
