// A simulated PC installed as the platform, so that a test can call the program's operations
// one by one and see what the screen, the keyboard and the disk saw.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "control/options.h"
#include "interface/platform.h"
#include "platform/sim/machine.h"
#include "tests/support/sim_test.h"

namespace testsupport {

using Writes = std::vector<std::pair<int, std::string>>;

class ConsoleBench {
 public:
  explicit ConsoleBench(const std::string& keys = "", const std::string& typeAhead = "")
      : machine_(Options(folder_, keys, typeAhead)) {
    control::ResetOptions();
    platform::Install(&machine_);
  }
  ~ConsoleBench() { platform::Install(nullptr); }
  ConsoleBench(const ConsoleBench&) = delete;
  ConsoleBench& operator=(const ConsoleBench&) = delete;

  sim::Machine& machine() { return machine_; }

  // The console writes with their colours, in order.
  Writes ConsoleWrites() {
    Writes writes;
    for (const auto& event : machine_.events().OfKind("text")) {
      writes.emplace_back(event["colour"].get<int>(), event["text"].get<std::string>());
    }
    return writes;
  }
  std::vector<int> KeysRead() {
    std::vector<int> keys;
    for (const auto& event : machine_.events().OfKind("key"))
      keys.push_back(event["code"]);
    return keys;
  }
  std::vector<bool> LedChanges() {
    std::vector<bool> changes;
    for (const auto& event : machine_.events().OfKind("led"))
      changes.push_back(event["on"]);
    return changes;
  }

 private:
  static sim::MachineOptions Options(const testsupport::TempFolder& folder, const std::string& keys,
                                     const std::string& typeAhead) {
    sim::MachineOptions options;
    options.currentFolder = folder.path();
    options.keys.script = keys;
    options.keys.typeAhead = typeAhead;
    return options;
  }

  testsupport::TempFolder folder_;
  sim::Machine machine_;
};

}  // namespace testsupport
