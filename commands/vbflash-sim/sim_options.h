// The command line of vbflash-sim: its own options first, each beginning with "--", up to an
// optional "--"; everything after them is the program's, from argument 1 on.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace sim {

struct SimCommandLine {
  MachineOptions machine;
  std::vector<std::string> programArguments;
  bool help = false;      // show the simulator's usage and run nothing
  bool dumpPci = false;   // write the PCI configuration space out and run nothing
  bool realtime = false;  // the virtual clock keeps pace with the real one
  std::string error;      // a bad option: what is wrong with it; empty when all is well
};

SimCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments);

// The simulator's own usage text, for --help.
const char* SimUsage();

}  // namespace sim
