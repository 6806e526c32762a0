// vbflash: the program on a real PC under Linux, run as root.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/terminal_kind.h"
#include "commands/vbflash/vbflash_run.h"
#include "hw/card_discovery.h"
#include "platform/host/standard_streams.h"

int main(int argc, char** argv) {
  return host::GuardedMain("vbflash", linuxpc::kExitFailed, [&] {
    linuxpc::LinuxSettings settings;
    settings.watchedCard = hw::IsSupportedCard;
    settings.out = &std::cout;
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const char* ttyName = terminal ? ::ttyname(STDOUT_FILENO) : nullptr;
    settings.ansi = terminal && !linuxpc::NoColourAsked(std::getenv("NO_COLOR"));
    // A terminal emulator's screen stays the user's; the Linux console is the PC's screen, and
    // a file or pipe gets the text as that screen breaks it.
    settings.fullScreen = !terminal || (ttyName != nullptr && linuxpc::IsLinuxConsole(ttyName));
    settings.lineWidth = linuxpc::TerminalColumns(STDOUT_FILENO);
    settings.progressLine = ::isatty(STDERR_FILENO) == 1;
    return linuxpc::RunVbflash(argc, argv, settings, linuxpc::StartChecks{});
  });
}
