// A whole vbflash run on Linux, as the executable makes it: the long options, the checks before
// anything is touched, the terminal, the signal rules, the program (or the listing or saving of
// the cards), the lines that name the files that failed, and the exit status for the shell.
#pragma once

#include <ostream>
#include <string>

#include "commands/vbflash/instance_lock.h"
#include "commands/vbflash/long_options.h"
#include "platform/linux/linux_platform.h"

namespace linuxpc {

struct StartChecks {
  bool privileges = true;                    // root, or CAP_SYS_RAWIO with the devices' access
  std::string lockPath = kInstanceLockPath;  // empty: no one-instance lock
};

// argv[0] may be any path: the program knows itself by its file name.
int RunVbflash(int argc, const char* const* argv, LinuxSettings settings,
               const StartChecks& checks);

// What needs no machine: the help, the version, a command line in error. Returns the exit
// status, or -1 when the run goes on.
int AnswerWithoutMachine(const LongOptions& options, std::ostream& out, int errorFd);
// The settings as the long options change them (--plain; --yes reads no keys).
void ApplyLongOptions(const LongOptions& options, LinuxSettings& settings);
// Under --json standard output carries the document alone: the console's text goes to console
// (standard error) as plain lines, and the document to the stream the console had. Returns
// where the document goes; null without --json.
std::ostream* RouteJsonOutput(const LongOptions& options, LinuxSettings& settings,
                              std::ostream& console);
// On a platform already built: the chosen cards checked, then the listing, the saving, the
// history, or the program on those cards, and the exit status for the shell. document, when
// given (--json), receives the run's JSON document; the console's text then goes elsewhere.
int RunEntry(LinuxPlatform& platform, const LongOptions& options, std::ostream* document = nullptr);

// The program on a platform already built, and the exit status for the shell: what RunEntry
// does once the checks have passed. Tests run it on platforms of their own.
// programStatus, when given, receives what the program itself returned.
int RunProgram(LinuxPlatform& platform, int argc, const char* const* argv,
               int* programStatus = nullptr);

}  // namespace linuxpc
