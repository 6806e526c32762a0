// vbflash: the program on a real PC under Linux, run as root.
#include <unistd.h>

#include <iostream>

#include "hw/card_discovery.h"
#include "platform/linux/vbflash_run.h"

int main(int argc, char** argv) {
  linuxpc::LinuxSettings settings;
  settings.watchedCard = hw::IsSupportedCard;
  settings.out = &std::cout;
  settings.ansi = ::isatty(STDOUT_FILENO) == 1;
  return linuxpc::RunVbflash(argc, argv, settings, linuxpc::StartChecks{});
}
