// A whole vbflash run on Linux, as the executable makes it: the checks before anything is
// touched, the terminal, the signal rules, the program, and the exit status for the shell.
#pragma once

#include <string>

#include "platform/linux/instance_lock.h"
#include "platform/linux/linux_platform.h"

namespace linuxpc {

struct StartChecks {
  bool privileges = true;                    // root, or CAP_SYS_RAWIO with the devices' access
  std::string lockPath = kInstanceLockPath;  // empty: no one-instance lock
};

// argv[0] may be any path: the program knows itself by its file name.
int RunVbflash(int argc, const char* const* argv, LinuxSettings settings,
               const StartChecks& checks);

// The program on a platform already built, and the exit status for the shell: what RunVbflash
// does once the checks have passed. Tests run it on platforms of their own.
int RunProgram(LinuxPlatform& platform, int argc, const char* const* argv);

}  // namespace linuxpc
