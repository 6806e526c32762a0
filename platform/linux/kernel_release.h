// What the running kernel says about itself.
#pragma once

#include <string>

namespace linuxpc {

// The kernel's release text (uname -r), or what a test hands in.
std::string KernelRelease();

// The Windows subsystem for Linux names itself in the release ("...-Microsoft" in its first
// form, "...-microsoft-standard-WSL2" in the second).
bool IsWindowsSubsystemRelease(const std::string& release);

}  // namespace linuxpc
