#include "commands/vbflash/long_options.h"

#include <cstring>

namespace linuxpc {
namespace {

constexpr int kLastDevice = 31;
constexpr int kLastFunction = 7;
constexpr int kLastBus = 255;

// The value after "--name=", or null when the argument is not that option with a value.
const char* ValueOf(const char* argument, const char* name) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
    return nullptr;
  return argument + length + 1;
}

bool ParseHex(const std::string& text, int digits, int last, int& value) {
  if (text.empty() || static_cast<int>(text.size()) > digits)
    return false;
  value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * 16 + digit;
  }
  return value <= last;
}

// The flags that take no value, each to the field it sets.
struct Flag {
  const char* name;
  bool LongOptions::*field;
};
constexpr Flag kFlags[] = {
    {"--help", &LongOptions::help},
    {"--version", &LongOptions::version},
    {"--list", &LongOptions::list},
    {"--force", &LongOptions::force},
    {"--yes", &LongOptions::yes},
    {"--plain", &LongOptions::plain},
    {"--history", &LongOptions::history},
    {"--restore", &LongOptions::restore},
    {"--no-archive", &LongOptions::noArchive},
    {"--json", &LongOptions::json},
};

// The program's own option given by letter among arguments (after - or /, either case).
bool ProgramOptionGiven(const LongOptions& options, char letter) {
  for (std::size_t i = 1; i < options.programArguments.size(); ++i) {
    const std::string& argument = options.programArguments[i];
    if (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') &&
        (argument[1] == letter || argument[1] == letter - 'a' + 'A')) {
      return true;
    }
  }
  return false;
}

// What does not go with the archive's options: empty, or why not.
std::string ArchiveConflict(const LongOptions& options, bool programOptions) {
  if (options.noArchive && !options.archivePath.empty())
    return "'--no-archive' and '--archive' contradict each other: give one of them";
  if (options.history && (options.list || !options.savePath.empty() || options.restore ||
                          programOptions || options.yes)) {
    return "'--history' shows the history and ends: it takes no other run";
  }
  if (options.restore) {
    if (options.list || !options.savePath.empty())
      return "'--restore' is a programming run: it goes with neither --list nor --save";
    if (ProgramOptionGiven(options, 'f'))
      return "'--restore' takes its image from the archive: give no -f= (--restore=FILE "
             "names an archive file)";
    if (ProgramOptionGiven(options, 'i') || ProgramOptionGiven(options, 'x') ||
        ProgramOptionGiven(options, 'c'))
      return "'--restore' is a programming run: it takes neither -i, -x nor -c";
    if (options.noArchive && options.restorePath.empty())
      return "'--restore' takes the image from the archive, which --no-archive leaves alone: "
             "name the file with --restore=FILE";
  }
  if (options.json && !options.savePath.empty())
    return "'--json' goes with --list, -i, --history and a programming run, not with --save";
  return {};
}

// One long option into options; false when it is none of ours.
bool ReadLongOption(const char* argument, LongOptions& options) {
  for (const Flag& flag : kFlags) {
    if (std::strcmp(argument, flag.name) == 0) {
      options.*flag.field = true;
      return true;
    }
  }
  if (const char* value = ValueOf(argument, "--card")) {
    PciFunctionAddress address{};
    if (!ParseCardAddress(value, address)) {
      options.error =
          std::string("'") + argument + "': a card is named BB:DD.F, as --list shows it";
    } else {
      options.cards.push_back(address);
    }
    return true;
  }
  if (const char* value = ValueOf(argument, "--save")) {
    options.savePath = value;
    if (options.savePath.empty())
      options.error = "'--save=' names no file";
    return true;
  }
  if (const char* value = ValueOf(argument, "--log")) {
    options.logPath = value;
    if (options.logPath.empty())
      options.error = "'--log=' names no file";
    return true;
  }
  if (const char* value = ValueOf(argument, "--archive")) {
    options.archivePath = value;
    if (options.archivePath.empty())
      options.error = "'--archive=' names no folder";
    return true;
  }
  if (const char* value = ValueOf(argument, "--restore")) {
    options.restore = true;
    options.restorePath = value;
    if (options.restorePath.empty())
      options.error = "'--restore=' names no file";
    return true;
  }
  return false;
}

}  // namespace

bool ParseCardAddress(const std::string& text, PciFunctionAddress& address) {
  std::string rest = text;
  if (rest.size() == 12 && rest.compare(0, 5, "0000:") == 0)
    rest = rest.substr(5);
  const std::size_t colon = rest.find(':');
  const std::size_t dot = rest.find('.');
  if (colon == std::string::npos || dot == std::string::npos || dot < colon)
    return false;
  int bus = 0, device = 0, function = 0;
  if (!ParseHex(rest.substr(0, colon), 2, kLastBus, bus) ||
      !ParseHex(rest.substr(colon + 1, dot - colon - 1), 2, kLastDevice, device) ||
      !ParseHex(rest.substr(dot + 1), 1, kLastFunction, function)) {
    return false;
  }
  address = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
             static_cast<std::uint8_t>(function)};
  return true;
}

LongOptions ReadLongOptions(int argc, const char* const* argv) {
  LongOptions options;
  options.programArguments.emplace_back(argc > 0 ? argv[0] : "vbflash");
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const char* argument = argv[i];
    if (std::strncmp(argument, "--", 2) == 0) {
      if (!ReadLongOption(argument, options))
        options.error = std::string("unknown option '") + argument + "'";
      continue;
    }
    if (argument[0] != '-' && argument[0] != '/') {
      // The program would pass over it in silence; here it is most likely a file name that
      // lost its -f=.
      options.error = std::string("unexpected word '") + argument + "'";
      continue;
    }
    // The program reads -fNAME as a bad option and shows its usage with success: say so.
    if ((argument[1] == 'f' || argument[1] == 'F') && argument[2] != '=') {
      options.error = std::string("'") + argument + "': the new image is given as -f=FILE";
      continue;
    }
    options.programArguments.emplace_back(argument);
  }
  if (!options.error.empty())
    return options;
  const bool programOptions = options.programArguments.size() > 1;
  if (options.force && options.savePath.empty()) {
    options.error = "'--force' goes with --save=FILE";
  } else if (options.list && !options.savePath.empty()) {
    options.error = "'--list' and '--save' are two runs: give one of them";
  } else if ((options.list || !options.savePath.empty()) && (programOptions || options.yes)) {
    options.error = std::string("'") + (options.list ? "--list" : "--save") +
                    "' reads the cards and ends: it takes no program options";
  } else if (const std::string conflict = ArchiveConflict(options, programOptions);
             !conflict.empty()) {
    options.error = conflict;
  } else if (options.yes) {
    options.programArguments.emplace_back("-n");
  }
  return options;
}

std::string UsageWithoutImage(const std::string& usage) {
  static constexpr struct {
    const char* text;
    const char* without;
  } kRewording[] = {
      {"New BIOS sourced from this file (else from embedded image).",
       "New BIOS sourced from this file (none is built in)."},
      {"of the <filespec> (or embedded) image, but does not upload.",
       "of the <filespec> image, but does not upload."},
  };
  std::string text = usage;
  for (const auto& line : kRewording) {
    const std::size_t at = text.find(line.text);
    if (at != std::string::npos)
      text.replace(at, std::strlen(line.text), line.without);
  }
  return text;
}

std::string UsageLine() {
  return "usage: vbflash [--list] [--card=BB:DD.F]... [--save=FILE [--force]] [--yes] "
         "[--plain] [--log=FILE] [--archive=DIR | --no-archive] [--history] [--restore[=FILE]] "
         "[--json] [-f=FILE] [-c -e -g -i -m -n -o -q -w -x]; see vbflash --help";
}

std::string HelpText(bool builtInImage) {
  std::string text =
      "Usage: vbflash [OPTION]... [-f=FILE] [-c -e -g -i -m -n -o -q -w -x]\n"
      "Replaces the video BIOS in the flash EEPROM of the supported display adapters.\n"
      "\n"
      "  --list            list the supported adapters and what their EEPROMs hold;\n"
      "                    change nothing\n"
      "  --card=BB:DD.F    treat only this adapter (as --list names it); repeatable\n"
      "  --save=FILE       read the adapter's EEPROM twice and keep it in FILE\n"
      "  --force           let --save replace an existing FILE\n"
      "  --yes             for scripts: -n, and no key wait before the upload (the last\n"
      "                    chance to stop is gone)\n"
      "  --plain           no colours and no screen control (so does NO_COLOR)\n"
      "  --log=FILE        write the hardware run's events to FILE (JSON Lines)\n"
      "  --archive=DIR     keep the copy of each card's EEPROM taken before programming\n"
      "                    in DIR (else in /var/lib/vbflash/archive/); the history lies\n"
      "                    beside it\n"
      "  --no-archive      program without that copy and without the history (at your\n"
      "                    own risk)\n"
      "  --history         show the programming runs, newest last\n"
      "  --restore[=FILE]  program the card's newest archived BIOS that differs from\n"
      "                    the one it holds (or the archive FILE), with -o\n"
      "  --json            one JSON document on standard output (--list, -i, --history,\n"
      "                    programming); the text goes to standard error\n"
      "  --help            show this help and end\n"
      "  --version         show the version and the build and end\n"
      "\n"
      "The program's own options (one letter after - or /):\n";
  text += builtInImage
              ? "  -f=FILE  the new BIOS comes from FILE (else from the image built in)\n"
              : "  -f=FILE  the new BIOS comes from FILE (this build has no image built in)\n";
  text +=
      "  -c       compare the BIOS on the card with the new BIOS; upload nothing\n"
      "  -e       erase the EEPROM before the upload (specialist use only)\n"
      "  -g       ignore the EEPROM hardware version check\n"
      "  -i       show the revisions of the BIOS on the card and of the new BIOS\n"
      "  -m       multi-card programming (every supported card is treated anyway)\n"
      "  -n       non-interactive: no questions and no reboot; the key wait before the\n"
      "           upload stays\n"
      "  -o       omit the BIOS/card compatibility check\n"
      "  -q       short error lines\n"
      "  -w       run under Windows (specialist use only)\n"
      "  -x       extended information\n"
      "  -? -h -! the program's own usage texts\n"
      "\n"
      "Exit status: 0 success, 1 the reboot did not happen, 2 failure, 3 the upload\n"
      "was declined.\n";
  return text;
}

}  // namespace linuxpc
