// vbflash-card: a simulated adapter served as a QEMU remote PCI device.
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "commands/vbflash-card/card_options.h"
#include "commands/vbflash-card/card_server.h"
#include "platform/host/folder_locks.h"

namespace {

constexpr int kChannelBroke = 1;
constexpr int kBadOption = 2;
constexpr int kCannotServe = 3;

}  // namespace

int main(int argc, char** argv) {
  const card::CardCommandLine line = card::ParseCardCommandLine({argv + 1, argv + argc});
  if (!line.error.empty()) {
    std::cerr << "vbflash-card: " << line.error << '\n';
    return kBadOption;
  }
  if (line.help) {
    std::cout << card::CardUsage();
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The EEPROM image is written back at the end: one server or simulator at a time on it.
  host::FolderLocks locks;
  if (const std::string refusal = locks.Take({host::FolderOrParent(line.card.machineFolder)});
      !refusal.empty()) {
    std::cerr << "vbflash-card: " << refusal << '\n';
    return kCannotServe;
  }
  std::unique_ptr<card::CardServer> server;
  try {
    server = std::make_unique<card::CardServer>(line.card, card::HostMonotonicNs);
  } catch (const std::exception& error) {
    std::cerr << "vbflash-card: " << error.what() << '\n';
    return kCannotServe;
  }
  bool intact = false;
  try {
    intact = server->Serve(line.socket);
  } catch (const std::exception& error) {
    std::cerr << "vbflash-card: " << error.what() << '\n';
    return kCannotServe;
  }
  const card::AccessCounts& counts = server->counts();
  std::cerr << "vbflash-card: " << counts.DeviceAccesses() << " device accesses ("
            << counts.configReads << " configuration reads, " << counts.configWrites
            << " configuration writes, " << counts.barReads << " BAR reads, " << counts.barWrites
            << " BAR writes), " << counts.resets << " resets\n";
  if (!intact) {
    std::cerr << "vbflash-card: the channel to QEMU broke\n";
    return kChannelBroke;
  }
  return 0;
}
