#include "control/windows_check.h"

#include "interface/platform.h"

namespace control {

// AL 00h and 80h both mean no enhanced-mode Windows; any other value is its major version.
bool WindowsActive() {
  return (platform::Host().WindowsInstallCheck() & 0x7F) != 0;
}

}  // namespace control
