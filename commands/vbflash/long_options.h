// The options of the GNU form that vbflash reads before the program's own: they say what the
// Linux entry does around the program (list, save, choose cards, the terminal, a log) and are
// never handed to the program, whose one-letter options keep their meaning.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/sysfs_pci.h"

namespace linuxpc {

struct LongOptions {
  bool help = false;
  bool version = false;
  bool list = false;
  bool force = false;      // --save may replace an existing file
  bool yes = false;        // -n, and no key wait before the upload
  bool plain = false;      // no escape sequences at all
  bool history = false;    // show the history of the programming runs
  bool restore = false;    // program an archived BIOS back (restorePath, or the newest)
  bool noArchive = false;  // a programming run keeps no copy and no history
  bool json = false;       // one JSON document on standard output
  std::string savePath;
  std::string logPath;
  std::string archivePath;                // the archive folder; empty: the default one
  std::string restorePath;                // --restore=FILE
  std::vector<PciFunctionAddress> cards;  // --card, in the order given
  // Argument 0 and the program's own options, in their order; -n last under --yes.
  std::vector<std::string> programArguments;
  // Not empty: what is wrong with the command line, naming the argument.
  std::string error;
};

// argv[0] is kept as it is.
LongOptions ReadLongOptions(int argc, const char* const* argv);

// "BB:DD.F", or "0000:BB:DD.F" as the kernel names it; hexadecimal digits.
bool ParseCardAddress(const std::string& text, PciFunctionAddress& address);

// The one line of usage that follows an error, and the whole help.
std::string UsageLine();
std::string HelpText(bool builtInImage);
// The program's usage text as a build without a built-in image tells it: it promises none.
std::string UsageWithoutImage(const std::string& usage);

}  // namespace linuxpc
