#include "platform/linux/kernel_release.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>

namespace linuxpc {

std::string KernelRelease() {
  utsname names{};
  if (::uname(&names) != 0)
    return {};
  return names.release;
}

bool IsWindowsSubsystemRelease(const std::string& release) {
  std::string lower = release;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("microsoft") != std::string::npos || lower.find("wsl") != std::string::npos;
}

}  // namespace linuxpc
