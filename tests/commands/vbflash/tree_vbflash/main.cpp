// vbflash as the executable runs it (real terminal keys, the signal rules, the exit status),
// over a machine of a test's own: tree_vbflash <tree folder> <program arguments...>, where the
// tree holds devices/, mem, cwd/ and state/ as tests/platform/linux/device_tree.h lays them out.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/vbflash_run.h"
#include "hw/card_discovery.h"
#include "platform/host/standard_streams.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tree_vbflash <tree folder> <program arguments...>\n";
    return 64;
  }
  const std::string tree = argv[1];
  linuxpc::LinuxSettings settings;
  settings.devicesFolder = tree + "/devices";
  settings.memoryDevice = tree + "/mem";
  settings.console.clear();
  settings.currentFolder = tree + "/cwd";
  settings.stateFolder = tree + "/state";
  settings.realVgaPorts = false;
  settings.kernelRelease = "6.1.0-test-amd64";
  settings.watchedCard = hw::IsSupportedCard;
  settings.restart = [] {};
  settings.out = &std::cout;
  settings.ansi = true;
  settings.uploadPriority = false;
  settings.realTime = false;

  linuxpc::StartChecks checks;
  checks.privileges = false;
  checks.lockPath.clear();
  std::vector<const char*> arguments{"vbflash"};
  for (int i = 2; i < argc; ++i)
    arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  return host::GuardedMain("vbflash", linuxpc::kExitFailed, [&] {
    return linuxpc::RunVbflash(static_cast<int>(arguments.size() - 1), arguments.data(), settings,
                               checks);
  });
}
