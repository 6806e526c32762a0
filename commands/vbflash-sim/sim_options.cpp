/*
 * Turns the simulator's arguments into a SimCommandLine and builds the usage text. The parser
 * hands each leading option to a lookup in one table, whose row says whether a value is wanted and
 * how to store it; a mistake found here comes back as text in the error field. Key texts and
 * faults are stored raw during that walk and decoded once at its end, purely as a check. The usage
 * text is written by hand except for the fault kinds, so a new table row needs its own usage line.
 */
#include "commands/vbflash-sim/sim_options.h"

#include <stdexcept>
#include <string>

#include "platform/sim/fault_notation.h"
#include "platform/sim/fault_table.h"
#include "platform/sim/keyboard.h"

namespace sim {
namespace {

// What may follow an option's name: kNone refuses an equals sign, kText accepts even an empty
// value, and kPath wants at least one character.
enum class Value { kNone, kText, kPath };

// The name is held without its leading dashes. apply is a plain function pointer, so a row's
// lambda must capture nothing and reach its target through the line it is given.
struct SimOption {
  const char* name;
  Value value;
  void (*apply)(SimCommandLine& line, const std::string& value);
};

// A repeated option overwrites its earlier value, except fault, which appends. An empty --keys=
// still sets the script, which differs from leaving the option out: the parser tests for its
// presence before decoding.
constexpr SimOption kSimOptions[] = {
    {"machine", Value::kPath,
     [](SimCommandLine& l, const std::string& v) { l.machine.machineFolder = v; }},
    {"cwd", Value::kPath,
     [](SimCommandLine& l, const std::string& v) { l.machine.currentFolder = v; }},
    {"argv0", Value::kText, [](SimCommandLine& l, const std::string& v) { l.machine.argv0 = v; }},
    {"windows", Value::kNone,
     [](SimCommandLine& l, const std::string&) { l.machine.windows = true; }},
    {"keys", Value::kText,
     [](SimCommandLine& l, const std::string& v) { l.machine.keys.script = v; }},
    {"type-ahead", Value::kText,
     [](SimCommandLine& l, const std::string& v) { l.machine.keys.typeAhead = v; }},
    {"log", Value::kPath, [](SimCommandLine& l, const std::string& v) { l.machine.logPath = v; }},
    {"fault", Value::kText,
     [](SimCommandLine& l, const std::string& v) { l.machine.faults.push_back(v); }},
    {"realtime", Value::kNone, [](SimCommandLine& l, const std::string&) { l.realtime = true; }},
    {"dump-pci", Value::kNone, [](SimCommandLine& l, const std::string&) { l.dumpPci = true; }},
    {"help", Value::kNone, [](SimCommandLine& l, const std::string&) { l.help = true; }},
};

// Applies one "--name" or "--name=value"; returns what is wrong with it, or an empty text.
std::string ApplyOption(SimCommandLine& line, const std::string& argument) {
  // The first equals sign ends the name, so a value may hold more of them: --keys=a=b gives the
  // name keys and the value a=b. Offset 2 skips the dashes that the caller has already checked
  // for.
  const auto equals = argument.find('=');
  const std::string name =
      argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  for (const SimOption& option : kSimOptions) {
    if (name != option.name)
      continue;
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? argument.substr(equals + 1) : std::string();
    if (option.value == Value::kNone && hasValue)
      return "--" + name + " takes no value";
    if (option.value != Value::kNone && !hasValue)
      return "--" + name + " needs =VALUE";
    if (option.value == Value::kPath && value.empty())
      return "--" + name + "= needs a path";
    option.apply(line, value);
    return {};
  }
  return "unknown option " + argument + " (see --help)";
}

}  // namespace

// Callers must look at error before anything else. A bad option returns at once with
// programArguments still empty, while a bad key text or fault is found only after they have been
// filled in.
SimCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments) {
  SimCommandLine line;
  std::size_t next = 0;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    if (argument == "--") {
      ++next;
      break;
    }
    // A single dash ends the options too: given --windows -x --help, the program receives both -x
    // and --help.
    if (argument.rfind("--", 0) != 0)
      break;
    line.error = ApplyOption(line, argument);
    if (!line.error.empty())
      return line;
  }
  line.programArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                               arguments.end());
  // Key texts are checked now, so that a typing mistake stops the run before it starts.
  try {
    // The decoded keys are dropped; only the exception for a malformed text matters here.
    if (line.machine.keys.script)
      DecodeKeys(*line.machine.keys.script);
    DecodeKeys(line.machine.keys.typeAhead);
    // And the faults' notation; whether the machine has the adapter a fault names is known
    // only once it is built.
    for (const auto& fault : line.machine.faults)
      ParseFault(fault);
  } catch (const std::invalid_argument& error) {
    line.error = error.what();
  }
  return line;
}

namespace {

// The fault kinds, one line each, from the fault table.
std::string FaultKindLines() {
  std::string lines;
  for (const FaultKindRow& row : FaultKinds()) {
    lines += "                       " + std::string(row.form) + "\n";
    lines += "                           " + std::string(row.effect) + "\n";
  }
  return lines;
}

}  // namespace

// The text is joined on the first call and kept in a static string, so the returned pointer stays
// valid after the call and must not be freed.
const char* SimUsage() {
  static const std::string usage =
      std::string(
          "Usage: vbflash-sim [SIM OPTIONS] [--] [PROGRAM ARGUMENTS]\n"
          "Runs vbflash on a simulated PC. Options up to the first argument that does not begin\n"
          "with -- (or up to --) are the simulator's; the rest go to the program.\n"
          "\n"
          "  --machine=DIR      the PC described by DIR/machine.json, EEPROM images beside it\n"
          "                     (created with the default machine when missing; without this\n"
          "                     option the default machine runs in memory)\n"
          "  --cwd=DIR          the DOS current folder (default: the current folder)\n"
          "  --argv0=TEXT       the program's argument 0 (default C:\\VBFLASH.EXE)\n"
          "  --windows          the program runs in a Windows enhanced-mode DOS box\n"
          "  --keys=TEXT        the keys pressed, each when the program waits for a key; input\n"
          "                     ends after them. Escapes: \\r Enter, \\e Escape, \\\\, \\xNN.\n"
          "                     Without it keys come from standard input.\n"
          "  --type-ahead=TEXT  keys already waiting when the program starts\n"
          "  --log=FILE         write the event log (JSON Lines) to FILE\n"
          "  --fault=FAULT      inject a fault (may be given more than once), one of\n") +
      FaultKindLines() +
      "                     an EEPROM fault may end in @BB:DD.F for another adapter\n"
      "  --realtime         the virtual clock keeps pace with the real one, and a status\n"
      "                     bar shows the screen blanking, the LED and the page written\n"
      "  --dump-pci         write the PCI configuration space as lspci -x does, and exit\n"
      "  --help             show this text\n"
      "\n"
      "Exit status: the program's; 2 for a bad simulator option; 3 when the simulated PC\n"
      "cannot be built or fails, or its power was lost, or another run holds its DOS or\n"
      "machine folder; 128 + N when signal N stopped it (a machine folder keeps the EEPROM\n"
      "as it was at that moment; a machine in memory keeps nothing).\n";
  return usage.c_str();
}

}  // namespace sim
