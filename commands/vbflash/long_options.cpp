/*
 * Turns argv into a LongOptions and writes the help and usage texts. ReadLongOptions walks the
 * words once: a word with two dashes goes through ReadLongOption to the reader of its row in
 * kRows, other words are checked by ProgramWordError and copied to programArguments. Readers and
 * checks hand back a reason as text, empty for success, and the first reason ends the walk. Only
 * when the words passed one by one does Conflict test how they combine. kRows also feeds the help
 * and the suggestions for mistyped names, so these follow the table.
 */
#include "commands/vbflash/long_options.h"

#include <algorithm>
#include <cstring>

namespace linuxpc {
namespace {

// Inclusive limits: PCI gives a device number five bits, a function three and a bus eight.
constexpr int kLastDevice = 31;
constexpr int kLastFunction = 7;
constexpr int kLastBus = 255;

// Takes one to `digits` hexadecimal digits, without sign, blank or 0x. The value counts only when
// the result is true, since it is changed on the way to a failure. The length limit also bounds
// the sum: two digits reach 255 at most, far from an int's overflow.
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
    // "1f" gives 1, then 1 * 16 + 15 = 31, the last device; "20" gives 32, which the range test
    // below refuses.
    value = value * 16 + digit;
  }
  return value <= last;
}

// The readers of the rows: each sets its option from the value (a flag's is empty) and says
// what is wrong with the value, or "".
using Reader = std::string (*)(LongOptions& options, const std::string& value);

// The field is a template argument, so an instance is a plain function that fits the Reader
// pointer of the constexpr table. Giving a flag twice is the same as giving it once.
template <bool LongOptions::*field>
std::string SetFlag(LongOptions& options, const std::string& /*value*/) {
  options.*field = true;
  return {};
}

template <std::string LongOptions::*field>
std::string SetFile(LongOptions& options, const std::string& value) {
  // Conflict takes an empty path to mean that the option was not given, so "--save=" must fail
  // here or it would pass as absent.
  if (value.empty())
    return "names no file";
  // When the option is repeated the last file wins, unlike --card, which collects.
  options.*field = value;
  return {};
}

std::string AddCard(LongOptions& options, const std::string& value) {
  PciFunctionAddress address{};
  // The address is stored only after a full parse, so a bad word leaves the cards as they were.
  // The same card given twice is stored twice.
  if (!ParseCardAddress(value, address))
    return "a card is named BB:DD.F, as --list shows it";
  options.cards.push_back(address);
  return {};
}

std::string SetFolder(LongOptions& options, const std::string& value) {
  // An empty archivePath stands for the default folder, so "--archive=" would otherwise choose
  // that one without a word.
  if (value.empty())
    return "names no folder";
  options.archivePath = value;
  return {};
}

// --restore, or --restore=FILE.
std::string SetRestore(LongOptions& options, const std::string& value) {
  // The flag is needed beside the path, because an empty path is valid here and asks for the
  // newest image. "--restore=A --restore" ends with an empty path: the last one counts.
  options.restore = true;
  options.restorePath = value;
  return {};
}

// One long option a row: its name, the name of its value (null: a flag, which takes none), its
// reader, and its text in --help (lines after the first begin with '\n'), and whether the value
// may be left out.
struct Row {
  // Must begin with two dashes: NearestLongOption skips two characters and ProgramWordError
  // compares the third.
  const char* name;
  // Also printed as the placeholder in the help and in errors such as "names no FILE".
  const char* value;
  Reader read;
  const char* help;
  // When true, the reader can be called with an empty value and has to accept it.
  bool valueOptional = false;
};
// A row is enough for parsing, help and suggestions, but what an option may be combined with is
// written apart, in Conflict and ArchiveConflict. The order matters: HelpText prints it, and
// NearestLongOption keeps the earlier of two equally near names.
constexpr Row kRows[] = {
    {"--list", nullptr, SetFlag<&LongOptions::list>,
     "list the supported adapters and what their EEPROMs hold;\nchange nothing"},
    {"--card", "BB:DD.F", AddCard, "treat only this adapter (as --list names it); repeatable"},
    {"--save", "FILE", SetFile<&LongOptions::savePath>,
     "read the adapter's EEPROM twice and keep it in FILE"},
    {"--force", nullptr, SetFlag<&LongOptions::force>,
     "let --save replace an existing FILE, --log a file that is\nno vbflash log, --yes "
     "program a card that holds the image"},
    {"--yes", nullptr, SetFlag<&LongOptions::yes>,
     "for scripts: -n, and no key wait before the upload (the last\nchance to stop is "
     "gone); a card that holds the image already\nis left alone, an image older than the "
     "card's refused"},
    {"--allow-older", nullptr, SetFlag<&LongOptions::allowOlder>,
     "let --yes program an image older than the card's BIOS"},
    {"--plain", nullptr, SetFlag<&LongOptions::plain>,
     "no colours and no screen control (so does NO_COLOR)"},
    {"--log", "FILE", SetFile<&LongOptions::logPath>,
     "write the hardware run's events to FILE (JSON Lines)"},
    {"--info", "FILE", SetFile<&LongOptions::infoPath>,
     "show what the ROM file FILE is and whether the program would\nprogram it on each "
     "supported adapter; touch no card"},
    {"--archive", "DIR", SetFolder,
     "keep the copy of each card's EEPROM taken before programming\nin DIR (else in "
     "/var/lib/vbflash/archive/); the history lies\nbeside it"},
    {"--no-archive", nullptr, SetFlag<&LongOptions::noArchive>,
     "program without that copy and without the history (at your\nown risk)"},
    {"--history", nullptr, SetFlag<&LongOptions::history>,
     "show the programming runs, newest last"},
    {"--restore", "FILE", SetRestore,
     "program the card's newest archived BIOS that differs from\nthe one it holds (or the "
     "archive FILE), with -o",
     true},
    {"--json", nullptr, SetFlag<&LongOptions::json>,
     "one JSON document on standard output (--list, -i, --history,\nprogramming); the text "
     "goes to standard error"},
    {"--help", nullptr, SetFlag<&LongOptions::help>, "show this help and end"},
    {"--version", nullptr, SetFlag<&LongOptions::version>,
     "show the version and the build and end"},
};

// The program's own options: one letter after "-", either case; f takes "=FILE".
constexpr const char* kProgramLetters = "ceghimnoqwx?!";

bool ProgramLetter(char c) {
  const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  // strchr also finds the terminating null, so without the first test a '\0' would count as an
  // option letter.
  return lower != '\0' && std::strchr(kProgramLetters, lower) != nullptr;
}

// The match is exact and minds the case: "--List" finds no row, and is then one changed letter
// away from the suggestion "--list". The pointer leads into the constant table, so it stays valid.
const Row* RowNamed(const std::string& name) {
  for (const Row& row : kRows) {
    if (name == row.name)
      return &row;
  }
  return nullptr;
}

std::string Spelled(const Row& row) {
  // An optional value is spelled with its "=" too, so --restore is suggested as "--restore=".
  return std::string(row.name) + (row.value != nullptr ? "=" : "");
}

// Letters inserted, deleted, changed or two side by side swapped (as git counts them).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; the extra row
  // and column stand for the empty beginning.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty beginning the distance is the length: i deletions here, j insertions below.
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one step instead of two changes: "lsit" is 1 from "list", not
      // 2. Both indices must be above 1, as the step looks two letters back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// One long option, its value from "=" or from the next word (next advanced past it).
std::string ReadLongOption(int argc, const char* const* argv, int& next, LongOptions& options) {
  const std::string word = argv[next];
  // Only the first "=" separates, so "--log=a=b" names the file "a=b". Without one, find gives
  // npos and substr takes the whole word as the name.
  const std::size_t equals = word.find('=');
  const std::string name = word.substr(0, equals);
  const Row* row = RowNamed(name);
  if (row == nullptr) {
    const std::string near = NearestLongOption(name);
    return word + ": unknown option" + (near.empty() ? "" : "; did you mean " + near + "?");
  }
  if (row->value == nullptr) {
    if (equals != std::string::npos)
      return word + ": " + name + " takes no value";
    // SetFlag accepts whatever it gets, so for the flag rows this yields the empty text of
    // success.
    return row->read(options, {}).empty() ? std::string() : word;
  }
  std::string value;
  // What an error quotes: the word alone, or both words when the value stood in the next one, as
  // in "--card 1:2: a card is named BB:DD.F".
  std::string given = word;
  if (equals != std::string::npos) {
    value = word.substr(equals + 1);
    // "--restore=" is refused although "--restore" alone is fine: a written "=" promises a file.
    // For the other options an empty value goes on to the reader, which has its own message for
    // it.
    if (value.empty() && row->valueOptional)
      return word + ": names no " + row->value;
  } else if (next + 1 < argc && argv[next + 1][0] != '-') {
    // Moving next also moves the loop index of ReadLongOptions, so the value is not read again as
    // a word of its own. An empty next word is taken too and left to the reader.
    value = argv[++next];
    given = word + " " + value;
  } else if (!row->valueOptional) {
    // A word that begins with "-" is an option, never taken for a value unasked.
    return word + ": names no " + row->value + " (" + name + "=" + row->value + ")";
  }
  const std::string wrong = row->read(options, value);
  return wrong.empty() ? std::string() : given + ": " + wrong;
}

// Why a word that is not a long option is not one of the program's options, or "".
std::string ProgramWordError(const std::string& word) {
  // An empty word is allowed here: word[0] is then the string's '\0', which matches neither '/'
  // nor '-' and ends in the hint about -f=FILE.
  if (word[0] == '/') {
    if (word.size() == 2 && ProgramLetter(word[1]))
      return word + ": a word that begins with / is a path here; the option is -" + word[1];
    return word + ": a file is given with -f=FILE";
  }
  if (word[0] != '-') {
    // Only a full name counts for a word without dashes: "list" leads to "--list", while "lst"
    // gets the hint about -f=FILE, since it may well be a file.
    const std::string near =
        RowNamed("--" + word) != nullptr ? Spelled(*RowNamed("--" + word)) : std::string();
    if (!near.empty())
      return word + ": did you mean " + near + "?";
    return word + ": a file is given with -f=FILE";
  }
  if (word.size() == 1)
    return word + ": no option letter after -";
  // f is handled before the other letters because it alone carries a value, and it is missing from
  // kProgramLetters. "-f" and "-fFILE" fail, "-f=" names no file, "-f=x" passes.
  if (word[1] == 'f' || word[1] == 'F') {
    if (word.size() == 2 || word[2] != '=')
      return word + ": the new image is given as -f=FILE";
    if (word.size() == 3)
      return word + ": names no file";
    return {};
  }
  if (word.size() == 2) {
    if (ProgramLetter(word[1]))
      return {};
    std::string near;
    // A suggestion is made only when a single row begins with the letter: "-s" leads to "--save=",
    // but "-l" fits both --list and --log and gets none.
    int found = 0;
    for (const Row& row : kRows) {
      if (row.name[2] == word[1]) {
        near = Spelled(row);
        ++found;
      }
    }
    return word + ": unknown option" + (found == 1 ? "; did you mean " + near + "?" : "");
  }
  // More than one letter: never read by its first letter.
  const std::string near = NearestLongOption(word);
  if (!near.empty())
    return word + ": did you mean " + near + "?";
  // Reached when no long name is near: "-ceg" is two changes from "yes" and "log", one more than
  // three letters allow, so the hint is "-c".
  if (ProgramLetter(word[1]))
    return word + ": the program's options are one letter each; did you mean -" + word[1] + "?";
  return word + ": unknown option";
}

// The program's own option given by its letter, either case.
bool ProgramOptionGiven(const LongOptions& options, char letter) {
  // Starts at 1 because entry 0 is the program's name, which could itself look like an option.
  for (std::size_t i = 1; i < options.programArguments.size(); ++i) {
    const std::string& word = options.programArguments[i];
    if (word.size() >= 2 && word[0] == '-' && (word[1] == letter || word[1] == letter - 'a' + 'A'))
      return true;
  }
  return false;
}

// What does not go with the archive's options, the history, the way back or --json.
std::string ArchiveConflict(const LongOptions& options, bool programOptions) {
  // The first rule broken is the one reported, here as in Conflict, which calls this last.
  if (options.noArchive && !options.archivePath.empty())
    return "--no-archive, --archive: contradict each other: give one of them";
  // What is not tested here may go with --history, among them --archive, --json and --card.
  if (options.history && (options.list || !options.savePath.empty() || options.restore ||
                          programOptions || options.yes || options.force)) {
    return "--history: shows the history and ends: it takes no other run";
  }
  if (options.restore) {
    if (options.list || !options.savePath.empty())
      return "--restore: is a programming run: it goes with neither --list nor --save";
    if (ProgramOptionGiven(options, 'f'))
      return "--restore: takes its image from the archive: give no -f= (--restore=FILE names "
             "an archive file)";
    if (ProgramOptionGiven(options, 'i') || ProgramOptionGiven(options, 'x') ||
        ProgramOptionGiven(options, 'c'))
      return "--restore: is a programming run: it takes neither -i, -x nor -c";
    // With a file named, --no-archive is accepted: the image then comes from that file and the
    // archive need not be searched.
    if (options.noArchive && options.restorePath.empty())
      return "--restore: takes the image from the archive, which --no-archive leaves alone: "
             "name the file with --restore=FILE";
  }
  if (options.json && !options.savePath.empty())
    return "--json: goes with --list, -i, --history and a programming run, not with --save";
  return {};
}

// Options that cannot go together, or one without what it goes with.
std::string Conflict(const LongOptions& options) {
  // Entry 0 is put in by ReadLongOptions, so a size above 1 means that the user gave at least one
  // program option. The "-n" of --yes is not there yet.
  const bool programOptions = options.programArguments.size() > 1;
  if (options.force && options.savePath.empty() && options.logPath.empty() && !options.yes)
    return "--force: goes with --save=FILE, --log=FILE or --yes";
  if (options.allowOlder && !options.yes)
    return "--allow-older: goes with --yes";
  if (options.list && !options.savePath.empty())
    return "--list, --save: two runs: give one of them";
  // This list is written out by hand: a new option has to be added to it, or --info accepts that
  // option silently.
  if (!options.infoPath.empty() &&
      (programOptions || options.list || options.yes || !options.savePath.empty() ||
       !options.logPath.empty() || !options.cards.empty() || options.force || options.allowOlder ||
       options.history || options.restore || options.json || options.noArchive ||
       !options.archivePath.empty())) {
    return "--info: shows a file and ends: it takes no other option but --plain";
  }
  if ((options.list || !options.savePath.empty()) && (programOptions || options.yes)) {
    // --list together with --save was refused above, so just one of them is set and the message
    // can name it.
    return std::string(options.list ? "--list" : "--save") +
           ": reads the cards and ends: it takes no program options";
  }
  return ArchiveConflict(options, programOptions);
}

}  // namespace

bool ParseCardAddress(const std::string& text, PciFunctionAddress& address) {
  std::string rest = text;
  // Twelve characters are the full kernel form, "0000:01:00.0". Another domain, such as
  // "0001:01:00.0", keeps its prefix and fails below, because "0001" is too long for a bus.
  if (rest.size() == 12 && rest.compare(0, 5, "0000:") == 0)
    rest = rest.substr(5);
  const std::size_t colon = rest.find(':');
  const std::size_t dot = rest.find('.');
  if (colon == std::string::npos || dot == std::string::npos || dot < colon)
    return false;
  int bus = 0, device = 0, function = 0;
  // Leading zeros may be left out: "1:0.0" equals "01:00.0". A second colon or dot lands inside
  // one of the pieces, where ParseHex refuses it.
  if (!ParseHex(rest.substr(0, colon), 2, kLastBus, bus) ||
      !ParseHex(rest.substr(colon + 1, dot - colon - 1), 2, kLastDevice, device) ||
      !ParseHex(rest.substr(dot + 1), 1, kLastFunction, function)) {
    return false;
  }
  // Written only once the three parts are in range, so the casts lose nothing and a failure leaves
  // the caller's address untouched.
  address = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
             static_cast<std::uint8_t>(function)};
  return true;
}

std::string NearestLongOption(const std::string& name) {
  std::string bare = name.substr(0, name.find('='));
  // For a name made of dashes alone find_first_not_of gives npos, which erases the whole text and
  // ends in the empty result.
  bare.erase(0, bare.find_first_not_of('-'));
  if (bare.empty())
    return {};
  const Row* nearest = nullptr;
  std::size_t best = 0;
  for (const Row& row : kRows) {
    const std::string candidate = row.name + 2;
    // A beginning of the name counts as near as a letter wrong.
    const std::size_t distance = candidate.compare(0, bare.size(), bare) == 0
                                     ? (bare.size() == candidate.size() ? 0 : 1)
                                     : EditDistance(bare, candidate);
    // The strict comparison keeps the earlier row on a tie: "h" begins both "history" and "help"
    // at distance 1, and --history is kept.
    if (nearest == nullptr || distance < best) {
      nearest = &row;
      best = distance;
    }
  }
  // Short names allow one error, as two would make unrelated ones look alike; from five letters on
  // two are allowed.
  const std::size_t allowed = bare.size() >= 5 ? 2 : 1;
  return best <= allowed ? Spelled(*nearest) : std::string();
}

LongOptions ReadLongOptions(int argc, const char* const* argv) {
  LongOptions options;
  // Set before any word is read, so programArguments has its entry 0 even when argc is 0 or an
  // error follows.
  options.programArguments.emplace_back(argc > 0 ? argv[0] : "vbflash");
  bool longOptionsEnded = false;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string word = argv[i];
    // Only the first "--" is a separator; a second one falls to the test below and is an error.
    if (word == "--" && !longOptionsEnded) {
      longOptionsEnded = true;
      continue;
    }
    if (word.compare(0, 2, "--") == 0) {
      options.error = longOptionsEnded ? word + ": stands after --, which ends the long options"
                                       : ReadLongOption(argc, argv, i, options);
      continue;
    }
    options.error = ProgramWordError(word);
    if (options.error.empty())
      options.programArguments.push_back(word);
  }
  if (options.error.empty())
    options.error = Conflict(options);
  // Added after Conflict, so that its rules see only words the user typed, and left out when there
  // is an error.
  if (options.error.empty() && options.yes)
    options.programArguments.emplace_back("-n");
  return options;
}

std::string UsageWithoutImage(const std::string& usage) {
  // The left texts must match the program's usage letter for letter, line breaks included.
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
    // Only the first occurrence is replaced, and a text that is not found is left as it is,
    // without any error.
    const std::size_t at = text.find(line.text);
    if (at != std::string::npos)
      text.replace(at, std::strlen(line.text), line.without);
  }
  return text;
}

std::string LinuxUsage(const std::string& usage, bool builtInImage) {
  std::string text = builtInImage ? usage : UsageWithoutImage(usage);
  // The usage's options, the last piece the usage path writes.
  if (text.find("\nOptions:\n") != std::string::npos && text.size() >= 2 &&
      text.compare(text.size() - 2, 2, "\n\n") == 0) {
    // Takes one of the two closing line ends away, so the added line follows the options directly
    // and not after a blank line.
    text.pop_back();
    text += "vbflash --help lists every option: --list, --card, --save and more.\n";
  }
  return text;
}

std::string UsageLine() {
  return "usage: vbflash [OPTION]... [-f=FILE] [-c -e -g -i -m -n -o -q -w -x]; see vbflash "
         "--help";
}

std::string HelpText(bool builtInImage) {
  constexpr std::size_t kHelpColumn = 20;
  std::string text =
      "Usage: vbflash [OPTION]... [-f=FILE] [-c -e -g -i -m -n -o -q -w -x]\n"
      "Replaces the video BIOS in the flash EEPROM of the supported display adapters.\n"
      "\n";
  for (const Row& row : kRows) {
    std::string left = std::string("  ") + row.name;
    if (row.value != nullptr)
      left +=
          row.valueOptional ? std::string("[=") + row.value + "]" : std::string("=") + row.value;
    // At least two spaces must remain before the help column, else the text starts on the next
    // line. "  --restore[=FILE]" has 18 characters and just fits. The test also keeps the
    // subtraction from going below zero.
    left += left.size() + 2 > kHelpColumn ? "\n" + std::string(kHelpColumn, ' ')
                                          : std::string(kHelpColumn - left.size(), ' ');
    text += left;
    // Copied letter by letter so that a line break inside the help text is followed by the indent
    // of the column.
    for (const char* c = row.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n')
        text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "A long option's value follows its = or is the next word; -- ends them.\n"
      "\n"
      "The program's own options (one letter a word, after -):\n";
  text += builtInImage
              ? "  -f=FILE  the new BIOS comes from FILE (else from the image built in)\n"
              : "  -f=FILE  the new BIOS comes from FILE (this build has no image built in)\n";
  // A fixed text, not derived from kProgramLetters: a letter added or removed there has to be
  // changed here and in UsageLine too.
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
      "A word that begins with / is a path, never an option.\n"
      "\n"
      "Exit status: 0 success, 1 the reboot did not happen, 2 failure, 3 the upload\n"
      "was declined, 4 -c found a difference; 128 + n ended by signal n.\n";
  return text;
}

}  // namespace linuxpc
