// vbflash-sim: runs the program on a simulated PC.
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/sim/sim_options.h"

namespace {

constexpr int kBadSimOption = 2;
constexpr int kSimFailed = 3;

int RunSimulator(const sim::SimCommandLine& line) {
  if (line.help) {
    std::cout << sim::SimUsage();
    return 0;
  }
  const auto& folder = line.machine.currentFolder;
  if (!folder.empty() && !std::filesystem::is_directory(folder)) {
    std::cerr << "vbflash-sim: --cwd=" << folder.string() << ": no such folder\n";
    return kBadSimOption;
  }
  sim::Machine machine(line.machine);
  if (line.dumpPci) {
    machine.hardware().DumpPci(std::cout);
    return 0;
  }
  return machine.Run(line.programArguments);
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimCommandLine line = sim::ParseSimCommandLine({argv + 1, argv + argc});
  if (!line.error.empty()) {
    std::cerr << "vbflash-sim: " << line.error << '\n';
    return kBadSimOption;
  }
  line.machine.out = &std::cout;
  line.machine.ansi = ::isatty(STDOUT_FILENO) == 1;
  try {
    return RunSimulator(line);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "vbflash-sim: " << error.what() << '\n';
    return kSimFailed;
  }
}
