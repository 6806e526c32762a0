// The command line of vbflash as a Linux user writes it. The options of the GNU form (two
// dashes, one row each in the table of long_options.cpp) say what the Linux entry does around
// the program (list, save, choose cards, the terminal, a log) and are never handed to the
// program. The program's own options are "-x", exactly one letter a word, and "-f=FILE"; a word
// that begins with "/" is a path here, never a switch, and no word is read by its first letter
// alone (the program's DOS reading of its arguments stays vbflash-sim's).
#pragma once

#include <string>
#include <vector>

#include "platform/linux/sysfs_pci.h"

namespace linuxpc {

struct LongOptions {
  bool help = false;
  bool version = false;
  bool list = false;
  bool force = false;       // --save and --log may replace a file; --yes programs an equal card
  bool yes = false;         // -n, and no key wait before the upload
  bool plain = false;       // no escape sequences at all
  bool allowOlder = false;  // --yes may program a revision older than the card's
  bool history = false;     // show the history of the programming runs
  bool restore = false;     // program an archived BIOS back (restorePath, or the newest)
  bool noArchive = false;   // a programming run keeps no copy and no history
  bool json = false;        // one JSON document on standard output
  std::string savePath;
  std::string logPath;
  std::string infoPath;                   // --info=FILE: what the file is, no card
  std::string archivePath;                // the archive folder; empty: the default one
  std::string restorePath;                // --restore=FILE
  std::vector<PciFunctionAddress> cards;  // --card, in the order given
  // Argument 0 and the program's own options, in their order; -n last under --yes.
  std::vector<std::string> programArguments;
  // Not empty: what is wrong with the command line, "WORD: REASON" naming the word.
  std::string error;
};

// argv[0] is kept as it is. "--opt=VALUE" and "--opt VALUE" alike; "--" ends the long options,
// the words after it are the program's options.
LongOptions ReadLongOptions(int argc, const char* const* argv);

// "BB:DD.F", or "0000:BB:DD.F" as the kernel names it; hexadecimal digits.
bool ParseCardAddress(const std::string& text, PciFunctionAddress& address);

// The long option nearest to a mistyped name ("--lst", "-card", "card"), as "--list" or
// "--card=" for one that takes a value; empty when none is near.
std::string NearestLongOption(const std::string& name);

// The one line of usage that follows an error, and the whole help.
std::string UsageLine();
std::string HelpText(bool builtInImage);
// The program's usage text as a build without a built-in image tells it: it promises none.
std::string UsageWithoutImage(const std::string& usage);
// The program's usage text as vbflash shows it: the image as the build has it, and the Linux
// options named (vbflash --help).
std::string LinuxUsage(const std::string& usage, bool builtInImage);

}  // namespace linuxpc
