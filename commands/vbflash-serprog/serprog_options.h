// The command line of vbflash-serprog.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/fault_notation.h"
#include "platform/sim/machine.h"

namespace serprog {

struct ServeOptions {
  sim::MachineOptions machine;
  std::optional<sim::PciLocation> card;  // empty: the first adapter
  std::optional<std::uint16_t> port;     // 0: a free port, which is printed
  std::uint32_t baud = 115200;           // of the simulated serial link; 0: no link time
  std::chrono::seconds timeout{60};      // for the client to connect, and between its commands
  bool help = false;
  std::string error;  // what is wrong with the command line; empty when all is well
};

ServeOptions ParseServeOptions(const std::vector<std::string>& arguments);

const char* ServeUsage();

}  // namespace serprog
