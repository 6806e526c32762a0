/*
 * Checks how a command line becomes the global option flags, the program name, and the path and
 * name of the new image. Parse sets up the built-in image slot, builds an argument list that ends
 * in a null pointer, and resets the options before parsing, so no case depends on the one before.
 * SetFlags joins the set flags into one string, so a flag that should not be set fails a case just
 * as an absent one does. The tests then compare tables of arguments and program paths with the
 * globals, and check the 80-character limit.
 */
#include "control/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/embedded_image.h"
#include "tests/support/built_in_image.h"

namespace {

// The flags that are set, by name, in a fixed order: easy to read in a failure.
std::string SetFlags(const control::Options& o) {
  // The expected strings follow the order of this table, not that of the command line: "-x" then
  // "-q" gives "infoOnly quiet extendedInfo". A new option needs a row here, or no test will
  // notice it.
  const struct {
    bool value;
    const char* name;
  } flags[] = {
      {o.compareOnly, "compareOnly"},
      {o.eraseFirst, "eraseFirst"},
      {o.imageFromFile, "imageFromFile"},
      {o.ignoreEepromCheck, "ignoreEepromCheck"},
      {o.infoOnly, "infoOnly"},
      {o.multiCard, "multiCard"},
      {o.nonInteractive, "nonInteractive"},
      {o.skipCompatCheck, "skipCompatCheck"},
      {o.quiet, "quiet"},
      {o.allowWindows, "allowWindows"},
      {o.extendedInfo, "extendedInfo"},
      {o.usageRequested, "usageRequested"},
      {o.fullUsage, "fullUsage"},
      {o.badOption, "badOption"},
      {o.nothingToDo, "nothingToDo"},
  };
  std::string text;
  for (const auto& flag : flags) {
    if (!flag.value)
      continue;
    if (!text.empty())
      text += ' ';
    text += flag.name;
  }
  return text;
}

struct ParseCase {
  std::vector<std::string> arguments;
  bool builtInImage;
  std::string flags;
  std::string newImagePath;
  std::string newImageName;
};

// The results are read after this returns, when the slot and the argument vector are gone. Some
// callers pass temporary strings as well, so the parsed names must not point into the arguments.
void Parse(const std::string& argv0, const std::vector<std::string>& arguments, bool builtInImage) {
  testsupport::BuiltInImageSlot slot(builtInImage);
  std::vector<const char*> argv{argv0.c_str()};
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  control::ResetOptions();
  // The count leaves out the closing null pointer: with "-m" alone the vector holds three entries
  // and the count is 2.
  control::ParseOptions(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(ParseOptions, ArgumentListsGiveTheseFlagsAndImageNames) {
  const std::string own = "C:\\VBFLASH.EXE";
  // The character after the dash or slash selects the option, in either case, so "-xyz" is -x and
  // "--f=NEW.ROM" is bad. A bad -f also takes back an earlier file: the image is then the
  // program's own file if one is built in, else none.
  const ParseCase cases[] = {
      // Nothing to do unless an option is given or an image is built in.
      {{}, true, "", own, "VBFLASH.EXE"},
      {{}, false, "nothingToDo", "", ""},
      {{"update"}, false, "nothingToDo", "", ""},
      {{"update"}, true, "", own, "VBFLASH.EXE"},
      {{""}, false, "nothingToDo", "", ""},
      {{"-m"}, false, "multiCard", "", ""},
      // Only the second character counts.
      {{"-quiet"}, true, "quiet", own, "VBFLASH.EXE"},
      {{"-xyz"}, true, "infoOnly extendedInfo", own, "VBFLASH.EXE"},
      {{"-Q", "/I"}, true, "infoOnly quiet", own, "VBFLASH.EXE"},
      // -x clears quiet; a later -q sets it again.
      {{"-x", "-q"}, true, "infoOnly quiet extendedInfo", own, "VBFLASH.EXE"},
      {{"-q", "-x"}, true, "infoOnly extendedInfo", own, "VBFLASH.EXE"},
      {{"-c", "/e", "-G", "-n", "-o", "-w"},
       true,
       "compareOnly eraseFirst ignoreEepromCheck nonInteractive skipCompatCheck allowWindows",
       own,
       "VBFLASH.EXE"},
      // Usage requests and bad options.
      {{"-?"}, true, "usageRequested", own, "VBFLASH.EXE"},
      {{"/H"}, true, "usageRequested", own, "VBFLASH.EXE"},
      {{"-!"}, true, "usageRequested fullUsage", own, "VBFLASH.EXE"},
      {{"-"}, true, "badOption", own, "VBFLASH.EXE"},
      {{"/"}, false, "badOption", "", ""},
      {{"-i", "-z", "-c"}, true, "compareOnly infoOnly badOption", own, "VBFLASH.EXE"},
      {{"--f=NEW.ROM"}, true, "badOption", own, "VBFLASH.EXE"},
      // The image file: -f needs its "=", its value may be empty, a later one wins.
      {{"-f"}, true, "badOption", own, "VBFLASH.EXE"},
      {{"-f:NEW.ROM"}, false, "badOption", "", ""},
      {{"-f="}, true, "imageFromFile", "", ""},
      {{"-F=A:\\NEW.ROM"}, true, "imageFromFile", "A:\\NEW.ROM", "NEW.ROM"},
      {{"-f=a:new.rom"}, false, "imageFromFile", "a:new.rom", "A:NEW.ROM"},
      {{"-f=roms/v2.9/card.rom"}, true, "imageFromFile", "roms/v2.9/card.rom", "CARD.ROM"},
      {{"-f=first.rom", "/f=second.rom"}, true, "imageFromFile", "second.rom", "SECOND.ROM"},
      {{"-f=first.rom", "-f"}, true, "badOption", own, "VBFLASH.EXE"},
      {{"-f=first.rom", "-f"}, false, "badOption", "", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& argument : c.arguments)
      label += "[" + argument + "]";
    SCOPED_TRACE(label + (c.builtInImage ? " with" : " without") + " the built-in image");
    Parse(own, c.arguments, c.builtInImage);
    EXPECT_EQ(SetFlags(control::options), c.flags);
    // Both sides are C strings, and EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(control::programName, "VBFLASH");
    EXPECT_EQ(control::newImagePath, c.newImagePath);
    EXPECT_EQ(control::newImageName, c.newImageName);
  }
}

// With no arguments and an image built in, the new image is the program file itself, so one argv0
// tests both names. Both kinds of slash separate folders but a colon does not, which is why "A:"
// stays in the name. The image name keeps its extension; the program name ends at the first dot.
TEST(ParseOptions, ProgramNameIsTheUpperCaseFileNameCutAtItsFirstDot) {
  const struct {
    std::string argv0;
    std::string programName;
    std::string newImageName;
  } cases[] = {
      {"C:\\UTIL\\FLASH.EXE", "FLASH", "FLASH.EXE"},
      {"./build/vbflash-sim", "VBFLASH-SIM", "VBFLASH-SIM"},
      {"/usr/local/bin/vbflash", "VBFLASH", "VBFLASH"},
      {"C:\\tools/mixed\\Flash.Exe", "FLASH", "FLASH.EXE"},
      {"A:FLASH.EXE", "A:FLASH", "A:FLASH.EXE"},
      {"flash.v2.exe", "FLASH", "FLASH.V2.EXE"},
      {"C:\\UTIL\\", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0);
    Parse(c.argv0, {}, true);
    EXPECT_EQ(control::programName, c.programName);
    EXPECT_EQ(control::newImagePath, c.argv0);
    EXPECT_EQ(control::newImageName, c.newImageName);
  }
}

TEST(ParseOptions, NamesKeepTheirFirst80Characters) {
  const std::string longName(100, 'n');  // 100 characters without a separator
  const std::string folder = "C:\\" + std::string(30, 'd') + "\\";

  // The program name is cut after its separator, the path from its start.
  Parse(folder + longName + ".EXE", {}, true);
  EXPECT_EQ(control::programName, std::string(80, 'N'));
  EXPECT_EQ(control::newImagePath, (folder + longName).substr(0, 80));
  // The folder takes 3 + 30 + 1 = 34 characters, so 46 of the 80 are left for the name. The image
  // name comes from the path after it is cut, unlike the program name.
  EXPECT_EQ(control::newImageName, std::string(80 - folder.size(), 'N'));

  Parse("C:\\VBFLASH.EXE", {"-f=" + longName}, true);
  EXPECT_EQ(control::newImagePath, longName.substr(0, 80));
  EXPECT_EQ(control::newImageName, std::string(80, 'N'));

  // Exactly 80 characters must come through whole; this catches a limit that is off by one.
  const std::string exact(80, 'e');
  Parse(exact, {"-f=" + exact}, true);
  EXPECT_EQ(control::programName, std::string(80, 'E'));
  EXPECT_EQ(control::newImagePath, exact);
}

}  // namespace
