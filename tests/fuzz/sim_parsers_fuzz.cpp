// The simulator's own parsers over arbitrary text: the key escapes of --keys and --type-ahead,
// the fault notation of --fault (a fault that reads is then given to the default machine), and
// the whole simulator command line, cut at NUL bytes into arguments. A bad text must be refused
// with std::invalid_argument (or a command-line error), never crash or be half taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/vbflash-sim/sim_options.h"
#include "platform/sim/fault_notation.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/machine.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "sim_parsers_fuzz: %s\n", what);
    std::abort();
  }
}

void FuzzKeys(std::string_view text) {
  std::vector<int> keys;
  try {
    keys = sim::DecodeKeys(text);
  } catch (const std::invalid_argument&) {
    Check(text.find('\\') != std::string_view::npos, "a text without escapes refused");
    return;
  }
  Check(keys.size() <= text.size(), "more keys than characters");
  for (const int key : keys)
    Check(key >= 0 && key <= 0xFF, "a key code outside one byte");
  if (text.find('\\') == std::string_view::npos) {
    Check(keys.size() == text.size(), "a plain text not taken key for key");
    for (std::size_t i = 0; i < keys.size(); ++i)
      Check(keys[i] == static_cast<unsigned char>(text[i]), "a plain character changed");
  }
}

void FuzzFault(std::string_view text) {
  sim::Fault fault;
  try {
    fault = sim::ParseFault(text);
  } catch (const std::invalid_argument&) {
    return;
  }
  Check(sim::FaultKindName(fault.kind) != nullptr, "a fault kind without a name");
  Check(!fault.adapter || sim::IsEepromFault(fault.kind), "an adapter named by a disk fault");
  Check(fault.times == sim::Fault::kAlways || fault.times >= 0, "a negative repeat count");

  // The default machine takes it, or refuses it for naming an adapter it does not have.
  sim::MachineOptions options;
  options.currentFolder = fuzzing::ScratchFolder();
  options.keys.script = "";
  options.faults.emplace_back(text);
  try {
    sim::Machine machine(options);
  } catch (const std::invalid_argument&) {
    Check(fault.adapter.has_value(), "the default machine refused a fault for its own adapter");
  }
}

void FuzzCommandLine(std::string_view text) {
  std::vector<std::string> arguments(1);
  for (const char c : text) {
    if (c == '\0')
      arguments.emplace_back();
    else
      arguments.back() += c;
  }
  const sim::SimCommandLine line = sim::ParseSimCommandLine(arguments);
  if (!line.error.empty())
    return;
  Check(line.programArguments.size() <= arguments.size(), "more program arguments than given");
  // A line that was accepted holds key texts that decode.
  if (line.machine.keys.script)
    (void)sim::DecodeKeys(*line.machine.keys.script);
  (void)sim::DecodeKeys(line.machine.keys.typeAhead);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzKeys(text);
  FuzzFault(text);
  FuzzCommandLine(text);
  return 0;
}
