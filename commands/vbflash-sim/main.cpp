// vbflash-sim: runs the program on a simulated PC.
#include <sys/ioctl.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/vbflash-sim/sim_options.h"
#include "commands/vbflash-sim/terminal_view.h"
#include "platform/host/folder_locks.h"
#include "platform/host/printable.h"
#include "platform/host/standard_streams.h"
#include "platform/host/stop_signals.h"
#include "platform/sim/machine.h"

namespace {

constexpr int kBadSimOption = 2;
constexpr int kSimFailed = 3;  // the simulated PC could not be built, failed, or lost its power
constexpr int kSignalStatusBase = 128;

std::string PageText(const sim::RunEnding& ending) {
  return ending.page ? "at page " + std::to_string(*ending.page)
                     : std::string("before any page was written");
}

// Says on standard error how a run ended that the program did not end itself, and gives the
// exit status for it. kept: the machine's EEPROMs live in image files, which keep them.
int ReportEnding(const sim::RunEnding& ending, int programStatus, bool kept) {
  using Kind = sim::RunEnding::Kind;
  switch (ending.kind) {
    case Kind::kProgramEnded:
      return programStatus;
    case Kind::kReset:
      std::cerr << "vbflash-sim: the machine was reset\n";
      return programStatus;
    case Kind::kPowerLoss:
      std::cerr << "vbflash-sim: power lost " << PageText(ending) << '\n';
      return kSimFailed;
    case Kind::kStopSignal:
      std::cerr << "vbflash-sim: stopped by " << host::StopSignalName(ending.signal)
                << ": power lost " << PageText(ending)
                << (kept ? ", EEPROM kept as it was\n"
                         : "; the machine lived in memory: nothing is kept\n");
      return kSignalStatusBase + ending.signal;
  }
  return programStatus;
}

int RunSimulator(const sim::SimCommandLine& line) {
  if (line.help) {
    std::cout << sim::SimUsage();
    return 0;
  }
  const auto& folder = line.machine.currentFolder;
  if (!folder.empty() && !std::filesystem::is_directory(folder)) {
    std::cerr << "vbflash-sim: --cwd=" << host::Printable(folder.string()) << ": no such folder\n";
    return kBadSimOption;
  }
  // Before anything is read or made: another run on these folders would write over this one's
  // files, and this one over its. A dump runs no program and writes nothing to the DOS folder.
  host::FolderLocks locks;
  std::string refusal;
  if (!line.dumpPci)
    refusal = locks.Take({folder.empty() ? std::filesystem::current_path() : folder});
  if (refusal.empty() && !line.machine.machineFolder.empty())
    refusal = locks.TakeMachineFolder(line.machine.machineFolder);
  if (!refusal.empty()) {
    std::cerr << "vbflash-sim: " << host::Printable(refusal) << '\n';
    return kSimFailed;
  }
  sim::Machine machine(line.machine);
  if (line.dumpPci) {
    machine.hardware().DumpPci(std::cout);
    return 0;
  }
  const int status = machine.Run(line.programArguments);
  return ReportEnding(machine.ending(), status, !machine.hardware().ImageFiles().empty());
}

}  // namespace

int main(int argc, char** argv) {
  return host::GuardedMain("vbflash-sim", kSimFailed, [&] {
    sim::SimCommandLine line = sim::ParseSimCommandLine({argv + 1, argv + argc});
    if (!line.error.empty()) {
      std::cerr << "vbflash-sim: " << host::Printable(line.error) << '\n';
      return kBadSimOption;
    }
    line.machine.programArguments = line.programArguments;
    line.machine.out = &std::cout;
    line.machine.ansi = ::isatty(STDOUT_FILENO) == 1;
    // A person watches a run in real time: on a terminal, with a status bar on its last row.
    std::unique_ptr<sim::TerminalView> view;
    if (line.realtime) {
      winsize size{};
      const int rows = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
      view = std::make_unique<sim::TerminalView>(line.machine.ansi ? &std::cout : nullptr,
                                                 line.machine.ansi ? rows : 0);
      line.machine.view = view.get();
    }
    // Ctrl-C, termination and hang-up stop the machine as a power loss would, with the EEPROM
    // written back and the terminal given back as it was.
    const host::StopSignals stopSignals;
    return RunSimulator(line);
  });
}
