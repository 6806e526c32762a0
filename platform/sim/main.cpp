// vbflash-sim: runs the program on a simulated PC.
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

int main(int argc, char** argv) {
  sim::MachineOptions options;
  options.out = &std::cout;
  std::vector<std::string> arguments;
  int i = 1;
  for (; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (argument.rfind("--", 0) != 0)
      break;
    if (argument.rfind("--machine=", 0) == 0)
      options.machineFolder = argument.substr(10);
    if (argument.rfind("--cwd=", 0) == 0)
      options.currentFolder = argument.substr(6);
    if (argument.rfind("--argv0=", 0) == 0)
      options.argv0 = argument.substr(8);
    if (argument == "--windows")
      options.windows = true;
    if (argument.rfind("--keys=", 0) == 0)
      options.keys.script = argument.substr(7);
    if (argument.rfind("--log=", 0) == 0)
      options.logPath = argument.substr(6);
  }
  for (; i < argc; ++i)
    arguments.emplace_back(argv[i]);
  sim::Machine machine(options);
  return machine.Run(arguments);
}
