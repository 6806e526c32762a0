/*
 * Turns the argument list into a CardCommandLine and supplies the usage text. Each argument is
 * split at its first equals sign, and Apply checks the pair and stores it. The first failure stops
 * the parse with its text in the error field, so a caller must look at error before it uses the
 * rest. Missing options are looked for only after the whole list is read, and not when help was
 * asked for.
 */
#include "commands/vbflash-card/card_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace card {
namespace {

// The whole text must be hex digits: from_chars takes no 0x prefix, plus sign or space, and an end
// short of the text's end means stray characters. The limit must not exceed 0xFF, or the cast
// would drop bits. On failure out keeps its value.
bool HexField(std::string_view text, unsigned limit, std::uint8_t& out) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit)
    return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

// BB:DD.F in hexadecimal, as lspci writes it.
bool ParseLocation(std::string_view text, sim::PciLocation& location) {
  // For 03:1f.2 the colon is at 2 and the dot at 5, so the device text is the 2 characters from 3.
  // A dot before the colon is refused first, because the length dot - colon - 1 would wrap.
  const auto colon = text.find(':');
  const auto dot = text.find('.');
  if (colon == std::string_view::npos || dot == std::string_view::npos || dot < colon)
    return false;
  return HexField(text.substr(0, colon), 0xFF, location.bus) &&
         HexField(text.substr(colon + 1, dot - colon - 1), 0x1F, location.device) &&
         HexField(text.substr(dot + 1), 7, location.function);
}

std::string Apply(CardCommandLine& line, const std::string& name, const std::string& value,
                  bool hasValue) {
  if (name == "help") {
    line.help = true;
    return hasValue ? "--help takes no value" : "";
  }
  // Checked before the value, so a mistyped name is reported as unknown even without one. A new
  // option needs an entry here as well as a branch below.
  constexpr const char* kTakingValues[] = {"machine", "log", "fault", "card", "fd"};
  if (std::find(std::begin(kTakingValues), std::end(kTakingValues), name) ==
      std::end(kTakingValues)) {
    return "unknown option --" + name + " (see --help)";
  }
  if (!hasValue || value.empty())
    return "--" + name + " needs =VALUE";
  if (name == "machine") {
    line.card.machineFolder = value;
  } else if (name == "log") {
    line.card.logPath = value;
  } else if (name == "fault") {
    // Repeated faults add up, while a repeat of any other option replaces the earlier value. The
    // text is parsed later, by the server.
    line.card.faults.push_back(value);
  } else if (name == "card") {
    sim::PciLocation location;
    if (!ParseLocation(value, location))
      return "--card= takes BB:DD.F in hexadecimal (bus up to ff, device up to 1f, function 0-7)";
    line.card.card = location;
  } else if (name == "fd") {
    int fd = -1;
    // For a signed int from_chars accepts a minus sign, hence the separate test for a negative
    // number.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (error != std::errc() || end != value.data() + value.size() || fd < 0)
      return "--fd= takes a descriptor number";
    line.socket = fd;
  } else {
    return "unknown option --" + name + " (see --help)";
  }
  return {};
}

}  // namespace

CardCommandLine ParseCardCommandLine(const std::vector<std::string>& arguments) {
  CardCommandLine line;
  for (const std::string& argument : arguments) {
    if (argument.rfind("--", 0) != 0) {
      line.error = "unexpected argument " + argument + " (see --help)";
      return line;
    }
    const auto equals = argument.find('=');
    const bool hasValue = equals != std::string::npos;
    // In --fd=5 the equals sign is at 4, so the name is 2 characters long.
    const std::string name = argument.substr(2, hasValue ? equals - 2 : std::string::npos);
    line.error = Apply(line, name, hasValue ? argument.substr(equals + 1) : "", hasValue);
    if (!line.error.empty())
      return line;
  }
  if (line.help)
    return line;
  if (line.card.machineFolder.empty()) {
    line.error = "--machine=DIR is needed";
  } else if (line.socket < 0) {
    line.error = "--fd=N is needed";
  }
  return line;
}

const char* CardUsage() {
  return "Usage: vbflash-card --machine=DIR --fd=N [--card=BB:DD.F] [--fault=FAULT]... "
         "[--log=FILE]\n"
         "Serves one simulated display adapter as QEMU's remote PCI device (x-pci-proxy-dev)\n"
         "on the connected UNIX socket N, until QEMU closes it; then writes the adapter's\n"
         "EEPROM back to its image file in DIR.\n"
         "\n"
         "  --machine=DIR   the PC described by DIR/machine.json (created with the default\n"
         "                  machine when missing)\n"
         "  --card=BB:DD.F  the adapter at that address of the machine (default: the first)\n"
         "  --fd=N          the socket, inherited from the process that started QEMU\n"
         "  --fault=FAULT   an EEPROM fault as vbflash-sim takes it: page-fail:OFFSET[:TIMES],\n"
         "                  stuck:OFFSET:VALUE, write-protect, erase-fail[:TIMES] (may be\n"
         "                  given more than once)\n"
         "  --log=FILE      the event log (JSON Lines), times in nanoseconds since the start\n"
         "  --help          show this text\n"
         "\n"
         "The part runs on the host's monotonic clock; the byte-load window of page-write\n"
         "parts is widened 1000 times for the guest's slow stores.\n"
         "Exit status: 0 when QEMU closed the socket, 1 when the channel broke, 2 for a bad\n"
         "option, 3 when the machine, card or a fault cannot be served, or another run holds\n"
         "the machine folder.\n";
}

}  // namespace card
