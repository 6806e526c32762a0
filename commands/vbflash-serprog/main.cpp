// vbflash-serprog: lets a serial flasher protocol client (flashrom) drive the flash EEPROM of
// a simulated adapter over TCP on the loopback address.
#include <csignal>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/vbflash-serprog/chip_bus.h"
#include "commands/vbflash-serprog/loopback_link.h"
#include "commands/vbflash-serprog/serprog_options.h"
#include "commands/vbflash-serprog/serprog_session.h"
#include "platform/host/folder_locks.h"
#include "platform/host/printable.h"
#include "platform/host/standard_streams.h"
#include "platform/sim/machine.h"

namespace {

constexpr int kNoClient = 1;
constexpr int kBadOption = 2;
constexpr int kSimFailed = 3;
constexpr int kSignalStatusBase = 128;

// Bits on the line for one byte: start, eight data bits, stop.
constexpr std::uint64_t kBitsPerByte = 10;

void RequestStop(int signal) {
  serprog::stopRequested = signal;
}

// The adapter of that address, or the first one (lowest bus, device, function); null if none.
sim::Adapter* ServedAdapter(sim::Hardware& hardware,
                            const std::optional<sim::PciLocation>& location) {
  if (location)
    return hardware.FindAdapter(location->bus, location->device, location->function);
  sim::Adapter* first = nullptr;
  const auto place = [](const sim::Adapter& a) {
    return (a.bus() << 16) | (a.device() << 8) | a.function();
  };
  for (std::size_t i = 0; i < hardware.AdapterCount(); ++i) {
    sim::Adapter& adapter = hardware.adapter(i);
    if (first == nullptr || place(adapter) < place(*first))
      first = &adapter;
  }
  return first;
}

std::string LocationText(const sim::Adapter& adapter) {
  std::ostringstream text;
  text << std::hex << std::setfill('0') << std::setw(2) << int{adapter.bus()} << ':' << std::setw(2)
       << int{adapter.device()} << '.' << int{adapter.function()};
  return text.str();
}

int Serve(const serprog::ServeOptions& options) {
  // The EEPROM image is written back at the end: one server or simulator at a time on it.
  host::FolderLocks locks;
  if (!options.machine.machineFolder.empty()) {
    const std::string refusal = locks.TakeMachineFolder(options.machine.machineFolder);
    if (!refusal.empty()) {
      std::cerr << "vbflash-serprog: " << host::Printable(refusal) << '\n';
      return kSimFailed;
    }
  }
  sim::Machine machine(options.machine);
  sim::Adapter* adapter = ServedAdapter(machine.hardware(), options.card);
  if (adapter == nullptr) {
    std::cerr << "vbflash-serprog: the machine has no such adapter\n";
    return kBadOption;
  }
  serprog::LoopbackListener listener;
  if (const std::string error = listener.Listen(*options.port); !error.empty()) {
    std::cerr << "vbflash-serprog: " << host::Printable(error) << '\n';
    return kNoClient;
  }
  std::cout << "vbflash-serprog: the " << adapter->chip().variant().name << " EEPROM of "
            << LocationText(*adapter) << ", listening on 127.0.0.1:" << listener.port()
            << std::endl;

  const int client = listener.Accept(options.timeout);
  if (client < 0) {
    std::cerr << "vbflash-serprog: no client connected\n";
    return kNoClient;
  }
  sim::Json connected = {{"ev", "serprog"},
                         {"bus", adapter->bus()},
                         {"dev", adapter->device()},
                         {"fn", adapter->function()},
                         {"chip", adapter->chip().variant().name}};
  machine.events().Emit(connected);

  serprog::SessionLimits limits;
  limits.linkByteNs = options.baud == 0 ? 0 : kBitsPerByte * sim::kNsPerS / options.baud;
  serprog::ChipBus bus(adapter->chip(), machine.clock());
  serprog::SessionCounts counts;
  {
    serprog::SocketLink link(client, options.timeout);
    serprog::Session session(bus, link, limits);
    try {
      session.Run();
    } catch (...) {
      machine.hardware().Save();  // the EEPROM is kept whatever went wrong
      throw;
    }
    counts = session.counts();
  }
  machine.hardware().Save();
  const bool powerLost = bus.PowerLost();
  sim::Json exitEvent = {
      {"ev", "exit"}, {"status", 0}, {"commands", counts.commands}, {"naks", counts.naks}};
  if (powerLost)
    exitEvent["powerLoss"] = true;
  machine.events().Emit(exitEvent);
  std::cout << "vbflash-serprog: " << counts.commands << " commands, " << counts.naks
            << " answered NAK, " << static_cast<double>(machine.clock().Now()) / 1e9
            << " s of virtual time" << (powerLost ? "; the power went" : "") << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, which would otherwise take a closed 0, 1 or 2.
  host::OpenClosedStandardDescriptors();
  const serprog::ServeOptions options = serprog::ParseServeOptions({argv + 1, argv + argc});
  if (!options.error.empty()) {
    std::cerr << "vbflash-serprog: " << host::Printable(options.error) << '\n';
    return kBadOption;
  }
  if (options.help) {
    std::cout << serprog::ServeUsage();
    return 0;
  }
  // Each ends the session at its next step, with the EEPROM written back, as vbflash-card and
  // vbflash-sim end on them.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    std::signal(signal, RequestStop);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    int status = Serve(options);
    if (!host::StandardOutputWritten(std::cout, "vbflash-serprog") && status == 0)
      status = kSimFailed;
    // Stopped by a signal: the EEPROM was written back, and the shell is told which one.
    return serprog::stopRequested != 0 ? kSignalStatusBase + serprog::stopRequested : status;
  } catch (const std::exception& error) {
    std::cerr << "vbflash-serprog: " << host::Printable(error.what()) << '\n';
    return kSimFailed;
  } catch (...) {
    std::cerr << "vbflash-serprog: the simulated PC failed\n";
    return kSimFailed;
  }
}
