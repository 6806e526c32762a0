// The exit status a shell caller reads. The program's own status is 0 even after a failure,
// which a script would take for success; vbflash tells the outcomes apart.
#pragma once

#include <cstdint>

namespace linuxpc {

constexpr int kExitSuccess = 0;
constexpr int kExitNoReset = 1;   // a reset command that did not reset the machine
constexpr int kExitFailed = 2;    // a card or the run failed, or the program could not start
constexpr int kExitDeclined = 3;  // the user chose not to upload
constexpr int kExitDiffers = 4;   // -c: a card's BIOS differs from the new image
// Ended by signal n: 128 + n.
constexpr int kExitBySignal = 128;

// Every status vbflash ends with, and what it means: the README and the man page list these
// (a test holds them together).
struct ExitStatusMeaning {
  int status;
  const char* meaning;
};
constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitSuccess, "every card's job ended well, or there was nothing to do"},
    {kExitNoReset, "a reboot was chosen but the machine did not restart"},
    {kExitFailed, "a failure, a command line in error, or the run could not start"},
    {kExitDeclined, "the upload was declined"},
    {kExitDiffers, "-c found a difference between a card's BIOS and the new image"},
    {kExitBySignal, "128 + n: ended by signal n"},
};

// programStatus: what ProgramMain returned. everyStatus: the OR of every status the run
// reported (every card's, enabled or not, or the early failure's).
int ShellExitStatus(int programStatus, std::uint32_t everyStatus);

}  // namespace linuxpc
