/*
 * Builds the version banner in the shared message buffer and prints the usage screen through the
 * platform host. The screen goes out as consecutive pieces with nothing added between them, so
 * line breaks and spaces must sit inside the pieces themselves.
 */
#include "control/banner.h"

#include <cstdio>

#include "control/options.h"
#include "interface/platform.h"
#include "ui/console.h"

namespace control {
namespace {

// Both usage texts start "\n\nUsage: " and the program name; what follows the name differs.
constexpr char kUsageStart[] = "\n\nUsage: ";

// The leading space separates the switches from the program name, which is written just before
// this text.
constexpr char kShortUsageRest[] =
    " <-f=filespec> <-i -? -h>\n"
    "Options:\n"
    "-f=file  New BIOS sourced from this file (else from embedded image).\n"
    "-i       Retrieve version info on current BIOS and version\n"
    "         of the <filespec> (or embedded) image, but does not upload.\n"
    "-?, -h   Usage query. Prints this message.\n"
    "\n";

constexpr char kFullUsageRest[] =
    " <-f=filespec> <-c -e -i -m -o -q -w -x -!>\n"
    "Options:\n"
    "-c       Compare on-chip BIOS with new BIOS, but do not upload.\n"
    "-e       Erase EEPROM prior to upload (not required - specialist use only).\n"
    "-f=file  New BIOS sourced from this file (else from embedded image).\n"
    "-g       Ignore EEPROM hardware version check.\n"
    "-i       Retrieve version info on current BIOS and version\n"
    "         of the <filespec> (or embedded) image, but does not upload.\n"
    "-m       Multi-card programming. Update all cards with new BIOS.\n"
    "-n       Non-interactive mode. No user prompts (and no reboot).\n"
    "-o       Omit BIOS/card compatibility check.\n"
    "-q       Quiet mode - shortform error reporting.\n"
    "-w       Run under Windows. (may not work reliably - specialist use only).\n"
    "-x       Extended info.\n"
    "-!       Usage query. Prints this message.\n"
    "\n";

}  // namespace

const char* ComposeBanner() {
  // Overwrites whatever message the shared buffer held; snprintf cuts the text at the buffer's
  // size and still terminates it. With 2 and 9 the second line reads "Version 2.9".
  std::snprintf(ui::messageLine, sizeof ui::messageLine,
                "Flash BIOS Programming Utility\nVersion %d.%d\nCopyright (c) Quendril 2026",
                kVersionMajor, kVersionMinor);
  // The caller gets the shared buffer itself, so the text lasts only until another message is
  // composed there.
  return ui::messageLine;
}

void WriteUsage() {
  auto& host = platform::Host();
  host.WriteStandardOutput("\n");
  host.WriteStandardOutput(ComposeBanner());
  // Its two leading line breaks end the banner's last line and leave one blank line before "Usage:
  // ".
  host.WriteStandardOutput(kUsageStart);
  host.WriteStandardOutput(programName);
  host.WriteStandardOutput(options.fullUsage ? kFullUsageRest : kShortUsageRest);
}

}  // namespace control
