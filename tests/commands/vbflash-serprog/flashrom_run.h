// Runs Debian's flashrom against vbflash-serprog, each as its own process, as a person would
// on the command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/event_log.h"

namespace serprogtest {

// The installed flashrom, or empty when there is none.
std::filesystem::path FlashromPath();

struct FlashromRun {
  int flashromStatus = -1;  // -1: did not exit
  std::string flashromOutput;
  int serverStatus = -1;
  std::string serverOutput;       // standard output and error
  std::vector<sim::Json> events;  // the server's event log
};

// Serves the EEPROM of the first adapter of the machine in machineFolder with vbflash-serprog
// and these further options, runs flashrom on it with these arguments (in folder, so that
// relative file names land there), and waits for the server to write the EEPROM back.
FlashromRun RunFlashrom(const std::filesystem::path& folder,
                        const std::filesystem::path& machineFolder,
                        const std::vector<std::string>& serverOptions,
                        const std::vector<std::string>& flashromArguments);

}  // namespace serprogtest
