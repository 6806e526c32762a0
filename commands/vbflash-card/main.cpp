// vbflash-card: a simulated adapter served as a QEMU remote PCI device.
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "commands/vbflash-card/card_options.h"
#include "commands/vbflash-card/card_server.h"
#include "platform/host/folder_locks.h"
#include "platform/host/printable.h"
#include "platform/host/standard_streams.h"
#include "platform/host/stop_signals.h"

namespace {

constexpr int kChannelBroke = 1;
constexpr int kBadOption = 2;
constexpr int kCannotServe = 3;
constexpr int kSignalStatusBase = 128;

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: the socket QEMU gave is a number, and a closed 0, 1 or 2 below
  // it must not become the log or the image.
  host::OpenClosedStandardDescriptors();
  const card::CardCommandLine line = card::ParseCardCommandLine({argv + 1, argv + argc});
  if (!line.error.empty()) {
    std::cerr << "vbflash-card: " << host::Printable(line.error) << '\n';
    return kBadOption;
  }
  if (line.help) {
    std::cout << card::CardUsage();
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Interrupt, termination and hang-up end the serving between two of the guest's accesses,
  // with the EEPROM written back as the guest left it.
  const host::StopSignals stopSignals;
  // The EEPROM image is written back at the end: one server or simulator at a time on it.
  host::FolderLocks locks;
  if (const std::string refusal = locks.TakeMachineFolder(line.card.machineFolder);
      !refusal.empty()) {
    std::cerr << "vbflash-card: " << host::Printable(refusal) << '\n';
    return kCannotServe;
  }
  std::unique_ptr<card::CardServer> server;
  try {
    server = std::make_unique<card::CardServer>(line.card, card::HostMonotonicNs);
  } catch (const std::exception& error) {
    std::cerr << "vbflash-card: " << host::Printable(error.what()) << '\n';
    return kCannotServe;
  }
  bool intact = false;
  try {
    intact = server->Serve(line.socket);
  } catch (const std::exception& error) {
    std::cerr << "vbflash-card: " << host::Printable(error.what()) << '\n';
    return kCannotServe;
  }
  const card::AccessCounts& counts = server->counts();
  std::cerr << "vbflash-card: " << counts.DeviceAccesses() << " device accesses ("
            << counts.configReads << " configuration reads, " << counts.configWrites
            << " configuration writes, " << counts.barReads << " BAR reads, " << counts.barWrites
            << " BAR writes), " << counts.resets << " resets\n";
  if (const int signal = host::PendingStopSignal(); signal != 0) {
    std::cerr << "vbflash-card: stopped by " << host::StopSignalName(signal)
              << ": the EEPROM is written back as the guest left it\n";
    return kSignalStatusBase + signal;
  }
  if (!intact) {
    std::cerr << "vbflash-card: the channel to QEMU broke\n";
    return kChannelBroke;
  }
  return 0;
}
