/*
 * Turns the command line into a ServeOptions by looking each argument up in a table of names, each
 * with a rule on its value and a function that stores it. Arguments are taken in order and parsing
 * stops at the first one refused, whose message is left in the error field, so the other fields
 * count only when that is empty. A repeated option replaces the earlier value, except a fault,
 * which is added to the list. Whether the port was given is checked last, since help does without
 * it.
 */
#include "commands/vbflash-serprog/serprog_options.h"

#include <charconv>

namespace serprog {
namespace {

// kNone refuses any =, even in --help=; kText wants at least one character after it.
enum class Value { kNone, kText };

struct ServeOption {
  const char* name;
  Value value;
  // Empty when the value is good, else what is wrong with it.
  std::string (*apply)(ServeOptions& options, const std::string& value);
};

// The whole text must be digits of the base: from_chars takes no sign, blank or 0x prefix, and the
// end check refuses what is left over, as in 80x. A number above max returns false but has already
// been stored in value, so callers must not use it then.
bool ParseUnsigned(const std::string& text, int base, std::uint32_t max, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, base);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && value <= max;
}

// BB:DD.F in hexadecimal, as lspci writes it.
std::optional<sim::PciLocation> ParseLocation(const std::string& text) {
  // In 03:1f.2 the colon is at 2 and the dot at 5, which gives 03, 1f and 2. A leading domain as
  // in 0000:03:1f.2 fails, because the device part would then be 03:1f.
  const auto colon = text.find(':');
  const auto dot = text.find('.');
  if (colon == std::string::npos || dot == std::string::npos || dot < colon)
    return std::nullopt;
  std::uint32_t bus = 0;
  std::uint32_t device = 0;
  std::uint32_t function = 0;
  // The limits are the widths of a PCI address, 8, 5 and 3 bits, so the casts below lose nothing.
  // An empty part is refused by ParseUnsigned.
  if (!ParseUnsigned(text.substr(0, colon), 16, 0xFF, bus) ||
      !ParseUnsigned(text.substr(colon + 1, dot - colon - 1), 16, 0x1F, device) ||
      !ParseUnsigned(text.substr(dot + 1), 16, 7, function)) {
    return std::nullopt;
  }
  return sim::PciLocation{static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
                          static_cast<std::uint8_t>(function)};
}

constexpr ServeOption kServeOptions[] = {
    {"port", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       // Parsed in 32 bits, so that 65536 is refused instead of wrapping to 0.
       std::uint32_t port = 0;
       if (!ParseUnsigned(v, 10, 0xFFFF, port))
         return "--port= needs a TCP port number (0 to 65535)";
       o.port = static_cast<std::uint16_t>(port);
       return {};
     }},
    {"machine", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       o.machine.machineFolder = v;
       return {};
     }},
    {"card", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       o.card = ParseLocation(v);
       return o.card ? std::string() : "--card= needs BB:DD.F in hexadecimal";
     }},
    {"log", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       o.machine.logPath = v;
       return {};
     }},
    {"fault", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       o.machine.faults.push_back(v);
       return {};
     }},
    {"baud", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       return ParseUnsigned(v, 10, 100'000'000, o.baud) ? std::string()
                                                        : "--baud= needs a rate up to 100000000";
     }},
    {"timeout", Value::kText,
     [](ServeOptions& o, const std::string& v) -> std::string {
       std::uint32_t seconds = 0;
       // Zero would leave no time to wait for a client.
       if (!ParseUnsigned(v, 10, 3600, seconds) || seconds == 0)
         return "--timeout= needs seconds from 1 to 3600";
       o.timeout = std::chrono::seconds(seconds);
       return {};
     }},
    {"help", Value::kNone,
     [](ServeOptions& o, const std::string&) -> std::string {
       o.help = true;
       return {};
     }},
};

std::string ApplyOption(ServeOptions& options, const std::string& argument) {
  if (argument.rfind("--", 0) != 0)
    return "unexpected argument " + argument + " (see --help)";
  // The first = ends the name, so a value may hold others. In --port=8080 it is at 6: four
  // characters from 2 are the name, and the value starts at 7.
  const auto equals = argument.find('=');
  const std::string name =
      argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  for (const ServeOption& option : kServeOptions) {
    if (name != option.name)
      continue;
    const bool hasValue = equals != std::string::npos;
    if (option.value == Value::kNone && hasValue)
      return "--" + name + " takes no value";
    if (option.value == Value::kText && (!hasValue || equals + 1 == argument.size()))
      return "--" + name + " needs =VALUE";
    return option.apply(options, hasValue ? argument.substr(equals + 1) : std::string());
  }
  return "unknown option " + argument + " (see --help)";
}

}  // namespace

ServeOptions ParseServeOptions(const std::vector<std::string>& arguments) {
  ServeOptions options;
  for (const auto& argument : arguments) {
    options.error = ApplyOption(options, argument);
    if (!options.error.empty())
      return options;
  }
  if (!options.help && !options.port)
    options.error = "--port=PORT is needed (see --help)";
  return options;
}

const char* ServeUsage() {
  // The defaults and limits in this text are written out by hand, and must be changed along with
  // ServeOptions and the table.
  return "Usage: vbflash-serprog --port=PORT [OPTIONS]\n"
         "Serves the flash EEPROM of one simulated adapter as a serial flasher protocol\n"
         "programmer of the parallel bus (version 1) on 127.0.0.1:PORT, for one client, e.g.\n"
         "  flashrom -p serprog:ip=127.0.0.1:PORT\n"
         "then writes the EEPROM back to the machine folder and exits.\n"
         "\n"
         "  --port=PORT        the TCP port on the loopback address; 0 picks a free one\n"
         "  --machine=DIR      the PC described by DIR/machine.json, EEPROM images beside it\n"
         "                     (created with the default machine when missing; without this\n"
         "                     option the default machine runs in memory)\n"
         "  --card=BB:DD.F     the adapter whose EEPROM is served (default: the first)\n"
         "  --log=FILE         write the event log (JSON Lines) to FILE\n"
         "  --fault=FAULT      inject a fault, as vbflash-sim takes it (may be repeated)\n"
         "  --baud=RATE        the simulated serial link's rate, for the virtual time of each\n"
         "                     byte sent or answered (default 115200; 0: no link time)\n"
         "  --timeout=SECONDS  how long to wait for the client, for its next command, and for\n"
         "                     each whole command from its first byte to its answer (default 60)\n"
         "  --help             show this text\n"
         "\n"
         "Once listening it prints \"listening on 127.0.0.1:PORT\". Exit status: 0 when a client\n"
         "was served; 1 when none came or the port cannot be used; 2 for a bad option; 3 when\n"
         "the simulated PC cannot be built or another run holds the machine folder; 128 + N\n"
         "when signal N stopped it (the EEPROM is written back first).\n";
}

}  // namespace serprog
