// The exit status a shell caller reads. The program's own status is 0 even after a failure,
// which a script would take for success; vbflash tells the outcomes apart.
#pragma once

#include <cstdint>

namespace linuxpc {

constexpr int kExitSuccess = 0;
constexpr int kExitNoReset = 1;   // a reset command that did not reset the machine
constexpr int kExitFailed = 2;    // a card or the run failed, or the program could not start
constexpr int kExitDeclined = 3;  // the user chose not to upload

// programStatus: what ProgramMain returned. everyStatus: the OR of every status the run
// reported (every card's, enabled or not, or the early failure's).
int ShellExitStatus(int programStatus, std::uint32_t everyStatus);

}  // namespace linuxpc
