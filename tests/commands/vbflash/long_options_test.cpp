// The long options read before the program's own: what each sets, what goes on to the program,
// and the command lines refused with the argument named.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/vbflash/long_options.h"

namespace {

using linuxpc::LongOptions;
using linuxpc::ReadLongOptions;

// Adds the program name as the first word, which ReadLongOptions passes on in programArguments. No
// null follows the last argument, so the reader has to stop by the count: looking at argv[argc]
// here would run past the end of the vector.
LongOptions Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "vbflash");
  return ReadLongOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(LongOptions, TheOwnOptionsGoOnToTheProgramAndTheLongOnesDoNot) {
  // Both spellings of --card stand among short options, so this checks that the cards and the
  // program's own words each keep the order in which they were given.
  const LongOptions options =
      Read({"--card=01:00.0", "-i", "--plain", "-F=A:\\NEW.ROM", "--card", "0000:1f:1f.7", "-?"});
  EXPECT_EQ(options.error, "");
  EXPECT_TRUE(options.plain);
  EXPECT_EQ(options.programArguments,
            (std::vector<std::string>{"vbflash", "-i", "-F=A:\\NEW.ROM", "-?"}));
  ASSERT_EQ(options.cards.size(), 2u);
  EXPECT_EQ(linuxpc::CardAddressText(options.cards[0]), "01:00.0");
  // The domain 0000: is accepted and left out of the text. Device 1f and function 7 are the
  // highest PCI has, so this is also the upper edge of the range.
  EXPECT_EQ(linuxpc::CardAddressText(options.cards[1]), "1f:1f.7");
}

TEST(LongOptions, AValueFollowsItsEqualsSignOrIsTheNextWord) {
  const LongOptions options = Read({"--save", "/nfs/backup/OLD.ROM", "--log", "RUN.LOG"});
  EXPECT_EQ(options.error, "");
  EXPECT_EQ(options.savePath, "/nfs/backup/OLD.ROM");
  EXPECT_EQ(options.logPath, "RUN.LOG");
  EXPECT_EQ(Read({"--save=/nfs/x"}).savePath, "/nfs/x");
  // A word that begins with - is never taken for a value.
  EXPECT_EQ(Read({"--log", "-i"}).error, "--log: names no FILE (--log=FILE)");
  // After an equals sign the value is taken as it stands, so a log file named -i can be given this
  // way, though not as the next word.
  EXPECT_EQ(Read({"--log=-i", "-c"}).logPath, "-i");
}

TEST(LongOptions, TwoDashesEndTheLongOptions) {
  const LongOptions options = Read({"--yes", "--", "-f=NEW.ROM", "-o"});
  EXPECT_EQ(options.error, "");
  // The -- itself is dropped, and the -n that --yes stands for comes last, after the words that
  // followed --. Adding it at the place where --yes was read would break this order.
  EXPECT_EQ(options.programArguments,
            (std::vector<std::string>{"vbflash", "-f=NEW.ROM", "-o", "-n"}));
  // After -- a long option is neither obeyed nor handed on, and a bare path is refused as it is
  // elsewhere.
  EXPECT_EQ(Read({"--", "--list"}).error, "--list: stands after --, which ends the long options");
  EXPECT_EQ(Read({"--", "/nfs/x"}).error, "/nfs/x: a file is given with -f=FILE");
}

TEST(LongOptions, YesIsTheProgramsNonInteractiveModeAndMore) {
  const LongOptions options = Read({"--yes", "-f=NEW.ROM"});
  EXPECT_TRUE(options.yes);
  EXPECT_EQ(options.programArguments, (std::vector<std::string>{"vbflash", "-f=NEW.ROM", "-n"}));
}

TEST(LongOptions, SaveAndListTakeTheirValues) {
  const LongOptions save = Read({"--save=OLD.ROM", "--force", "--card=02:00.0"});
  EXPECT_EQ(save.error, "");
  EXPECT_EQ(save.savePath, "OLD.ROM");
  EXPECT_TRUE(save.force);
  EXPECT_TRUE(Read({"--list"}).list);
  EXPECT_EQ(Read({"--log=RUN.LOG", "-i"}).logPath, "RUN.LOG");
}

TEST(LongOptions, TheArchivesOptionsTakeTheirValues) {
  const LongOptions restore =
      Read({"--restore=OLD.ROM", "--archive", "/mnt/bios", "--json", "--yes"});
  EXPECT_EQ(restore.error, "");
  EXPECT_TRUE(restore.restore);
  EXPECT_EQ(restore.restorePath, "OLD.ROM");
  EXPECT_EQ(restore.archivePath, "/mnt/bios");
  EXPECT_TRUE(restore.json);
  // No -f= is made up for the archived file. Its name travels in restorePath alone.
  EXPECT_EQ(restore.programArguments, (std::vector<std::string>{"vbflash", "-n"}));
  // The file may be left out, and then an option follows; or it is the next word.
  const LongOptions newest = Read({"--restore", "--card=01:00.0", "-e"});
  EXPECT_EQ(newest.error, "");
  EXPECT_TRUE(newest.restore);
  EXPECT_EQ(newest.restorePath, "");
  EXPECT_EQ(Read({"--restore", "ARCHIVED.ROM"}).restorePath, "ARCHIVED.ROM");
  EXPECT_TRUE(Read({"--history", "--json"}).history);
  EXPECT_TRUE(Read({"--no-archive", "-f=NEW.ROM"}).noArchive);
}

// Every word the program would read by its first letter, or pass over, is refused by name.
TEST(LongOptions, AWrongCommandLineIsNamed) {
  // Each row holds a command line without the program name and the error it must give, which opens
  // with the word or options at fault. A value given as the next word is joined by a space, as in
  // --card 1:0. Card numbers are hexadecimal: 01:20.0 fails because 20h is 32 and devices end at
  // 1Fh, which is 31, and 01:00.8 fails because functions end at 7.
  const struct {
    std::vector<const char*> arguments;
    // The whole text is compared, suggestions included, so a rewording in the option reader has to
    // be repeated here.
    const char* error;
  } cases[] = {
      {{"-f=NEW.ROM", "/nfs/backup/OLD.ROM"}, "/nfs/backup/OLD.ROM: a file is given with -f=FILE"},
      {{"/export/roms"}, "/export/roms: a file is given with -f=FILE"},
      {{"/path/NEW.ROM"}, "/path/NEW.ROM: a file is given with -f=FILE"},
      {{"/i"}, "/i: a word that begins with / is a path here; the option is -i"},
      {{"/"}, "/: a file is given with -f=FILE"},
      {{"-i", "NEW.ROM"}, "NEW.ROM: a file is given with -f=FILE"},
      {{"list"}, "list: did you mean --list?"},
      {{"-card=01:00.0"}, "-card=01:00.0: did you mean --card=?"},
      {{"-save=x"}, "-save=x: did you mean --save=?"},
      {{"-yes"}, "-yes: did you mean --yes?"},
      {{"-v"}, "-v: unknown option; did you mean --version?"},
      {{"-z"}, "-z: unknown option"},
      {{"-quiet"}, "-quiet: the program's options are one letter each; did you mean -q?"},
      {{"-xyz"}, "-xyz: the program's options are one letter each; did you mean -x?"},
      {{"-"}, "-: no option letter after -"},
      {{"-fNEW.ROM"}, "-fNEW.ROM: the new image is given as -f=FILE"},
      {{"-f"}, "-f: the new image is given as -f=FILE"},
      {{"-f="}, "-f=: names no file"},
      {{"--frobnicate"}, "--frobnicate: unknown option"},
      {{"--lst"}, "--lst: unknown option; did you mean --list?"},
      {{"--cards=01:00.0"}, "--cards=01:00.0: unknown option; did you mean --card=?"},
      {{"--verison"}, "--verison: unknown option; did you mean --version?"},
      {{"--list=all"}, "--list=all: --list takes no value"},
      {{"--card=1:0"}, "--card=1:0: a card is named BB:DD.F, as --list shows it"},
      {{"--card", "1:0"}, "--card 1:0: a card is named BB:DD.F, as --list shows it"},
      {{"--card=01:20.0"}, "--card=01:20.0: a card is named BB:DD.F, as --list shows it"},
      {{"--card=01:00.8"}, "--card=01:00.8: a card is named BB:DD.F, as --list shows it"},
      {{"--save="}, "--save=: names no file"},
      {{"--save"}, "--save: names no FILE (--save=FILE)"},
      {{"--force"}, "--force: goes with --save=FILE, --log=FILE or --yes"},
      {{"--allow-older", "-f=NEW.ROM"}, "--allow-older: goes with --yes"},
      {{"--info=X", "-i"}, "--info: shows a file and ends: it takes no other option but --plain"},
      {{"--list", "--save=A"}, "--list, --save: two runs: give one of them"},
      {{"--list", "-i"}, "--list: reads the cards and ends: it takes no program options"},
      {{"--save=A", "--yes"}, "--save: reads the cards and ends: it takes no program options"},
      {{"--archive="}, "--archive=: names no folder"},
      {{"--archive"}, "--archive: names no DIR (--archive=DIR)"},
      {{"--restore="}, "--restore=: names no FILE"},
      {{"--no-archive=x"}, "--no-archive=x: --no-archive takes no value"},
      {{"--archive=A", "--no-archive"},
       "--no-archive, --archive: contradict each other: give one of them"},
      {{"--history", "-i"}, "--history: shows the history and ends: it takes no other run"},
      {{"--history", "--restore"}, "--history: shows the history and ends: it takes no other run"},
      {{"--restore", "-F=NEW.ROM"},
       "--restore: takes its image from the archive: give no -f= (--restore=FILE names an "
       "archive file)"},
      {{"--restore", "-c"}, "--restore: is a programming run: it takes neither -i, -x nor -c"},
      {{"--restore", "--list"},
       "--restore: is a programming run: it goes with neither --list nor --save"},
      {{"--restore", "--no-archive"},
       "--restore: takes the image from the archive, which --no-archive leaves alone: name the "
       "file with --restore=FILE"},
      {{"--json", "--save=A"},
       "--json: goes with --list, -i, --history and a programming run, not with --save"},
      {{"--info=X", "--json"},
       "--info: shows a file and ends: it takes no other option but --plain"},
  };
  // A wrong row does not stop the loop. The message shows the last word of the row, which need not
  // be the one at fault.
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.arguments).error, c.error) << c.arguments.back();
}

// Two swapped letters, as in --hlep, or a missing one, as in --sav, are near enough. The answer
// keeps the = of an option that takes a value. An empty answer means no suggestion, and bare
// dashes must give that too.
TEST(LongOptions, TheNearestLongOptionIsOnlyANearOne) {
  EXPECT_EQ(linuxpc::NearestLongOption("--hlep"), "--help");
  EXPECT_EQ(linuxpc::NearestLongOption("--sav"), "--save=");
  EXPECT_EQ(linuxpc::NearestLongOption("--frobnicate"), "");
  EXPECT_EQ(linuxpc::NearestLongOption("--"), "");
}

TEST(LongOptions, TheUsageThatTheProgramPrintsNamesHelp) {
  const std::string usage =
      " <-f=filespec> <-i -? -h>\nOptions:\n-f=file  New BIOS sourced from this file (else "
      "from embedded image).\n\n";
  // False means that no image is built in, and the usage then has to say so. The hint is searched
  // for with a newline in front, so it must begin a line of its own.
  const std::string shown = linuxpc::LinuxUsage(usage, false);
  EXPECT_NE(shown.find("(none is built in)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nvbflash --help lists every option"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\n');
  // A lone newline comes back unchanged, so the hint is not added to every text that passes
  // through.
  EXPECT_EQ(linuxpc::LinuxUsage("\n", true), "\n");
}

TEST(LongOptions, TheHelpSaysWhetherAnImageIsBuiltIn) {
  EXPECT_NE(linuxpc::HelpText(true).find("else from the image built in"), std::string::npos);
  const std::string without = linuxpc::HelpText(false);
  EXPECT_NE(without.find("this build has no image built in"), std::string::npos);
  EXPECT_EQ(without.find("embedded"), std::string::npos);
  EXPECT_NE(without.find("--yes"), std::string::npos);
  // getline drops the newline, so the limit of 80 is for the text alone. It counts bytes, and a
  // character outside ASCII would count more than once.
  std::istringstream lines(without);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
