// The bus's configuration space as `lspci -xxx` prints it, so that `lspci -F FILE` can read
// it back: per function a line "BB:DD.F description", sixteen lines of sixteen bytes, and a
// blank line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/sim/hardware.h"

namespace sim {
namespace {

const char* ClassName(std::uint16_t baseAndSub) {
  switch (baseAndSub) {
    case 0x0300:
      return "VGA compatible controller";
    case 0x0380:
      return "Display controller";
    case 0x0600:
      return "Host bridge";
    case 0x0604:
      return "PCI bridge";
    default:
      return nullptr;
  }
}

}  // namespace

void Hardware::DumpPci(std::ostream& out) const {
  std::vector<const PciFunction*> functions;
  for (const auto& function : bus_.functions())
    functions.push_back(function.get());
  std::sort(functions.begin(), functions.end(), [](const PciFunction* a, const PciFunction* b) {
    return std::tuple(a->bus(), a->device(), a->function()) <
           std::tuple(b->bus(), b->device(), b->function());
  });
  char line[128];
  for (const PciFunction* function : functions) {
    const auto& config = function->ConfigSpace();
    const std::uint16_t classWord = static_cast<std::uint16_t>(config[0x0A] | (config[0x0B] << 8));
    const std::uint32_t id = function->ReadConfig32(kCfgId);
    const char* name = ClassName(classWord);
    char unknown[16];
    if (name == nullptr) {
      std::snprintf(unknown, sizeof unknown, "Class %04x", classWord);
      name = unknown;
    }
    std::snprintf(line, sizeof line, "%02x:%02x.%d %s: Device %04x:%04x (rev %02x)\n",
                  function->bus(), function->device(), function->function(), name, id & 0xFFFF,
                  id >> 16, config[kCfgRevision]);
    out << line;
    for (int row = 0; row < 256; row += 16) {
      int length = std::snprintf(line, sizeof line, "%02x:", row);
      for (int i = 0; i < 16; ++i) {
        length += std::snprintf(line + length, sizeof line - length, " %02x", config[row + i]);
      }
      out << line << '\n';
    }
    out << '\n';
  }
}

}  // namespace sim
