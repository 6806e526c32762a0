// The command lines no other target reads: vbflash's long options (with --card= addresses),
// vbflash-card's and vbflash-serprog's. The input, cut at NUL bytes, is the arguments. None may
// throw; an accepted --card= reads back as the address it was written from; a refusal says
// what is wrong, and every such message reaches a terminal without a control byte once escaped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/vbflash-card/card_options.h"
#include "commands/vbflash-serprog/serprog_options.h"
#include "commands/vbflash/long_options.h"
#include "platform/host/printable.h"

namespace {

constexpr std::size_t kMaxArguments = 16;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "command_lines_fuzz: %s\n", what);
    std::abort();
  }
}

void CheckPrintable(const std::string& message) {
  for (const char c : host::Printable(message)) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 && byte != 0x7F, "an escaped message holds a control byte");
  }
}

std::vector<std::string> Arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size && arguments.size() <= kMaxArguments; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  return arguments;
}

void CheckLongOptions(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"vbflash"};
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const linuxpc::LongOptions options =
      linuxpc::ReadLongOptions(static_cast<int>(argv.size() - 1), argv.data());
  CheckPrintable(options.error);
  if (!options.error.empty())
    return;
  Check(!options.programArguments.empty() && options.programArguments[0] == "vbflash",
        "argument 0 is not handed on as it is");
  for (const auto& card : options.cards) {
    Check(card.device < 32 && card.function < 8, "a --card= address out of range");
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", card.bus, card.device, card.function);
    linuxpc::PciFunctionAddress again{};
    Check(linuxpc::ParseCardAddress(text, again) && again.bus == card.bus &&
              again.device == card.device && again.function == card.function,
          "a --card= address does not read back");
  }
  Check(!options.force || !options.savePath.empty(), "--force without --save accepted");
  Check(!(options.list && !options.savePath.empty()), "--list and --save accepted together");
}

void CheckAddresses(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    linuxpc::PciFunctionAddress address{};
    if (linuxpc::ParseCardAddress(argument, address))
      Check(address.device < 32 && address.function < 8, "an address out of range accepted");
  }
}

void CheckServers(const std::vector<std::string>& arguments) {
  const card::CardCommandLine card = card::ParseCardCommandLine(arguments);
  CheckPrintable(card.error);
  if (card.error.empty() && !card.help) {
    Check(!card.card.machineFolder.empty() && card.socket >= 0,
          "vbflash-card accepted a line without --machine= or --fd=");
  }
  const serprog::ServeOptions serve = serprog::ParseServeOptions(arguments);
  CheckPrintable(serve.error);
  if (serve.error.empty() && !serve.help)
    Check(serve.port.has_value(), "vbflash-serprog accepted a line without --port=");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = Arguments(data, size);
  CheckLongOptions(arguments);
  CheckAddresses(arguments);
  CheckServers(arguments);
  return 0;
}
