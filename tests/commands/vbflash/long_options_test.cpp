// The long options read before the program's own: what each sets, what goes on to the program,
// and the command lines refused with the argument named.
#include <gtest/gtest.h>

#include "commands/vbflash/long_options.h"

namespace {

using linuxpc::LongOptions;
using linuxpc::ReadLongOptions;

LongOptions Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "vbflash");
  return ReadLongOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(LongOptions, TheOwnOptionsGoOnToTheProgramAndTheLongOnesDoNot) {
  const LongOptions options = Read(
      {"--card=01:00.0", "-i", "--plain", "/x", "-F=A:\\NEW.ROM", "--card=0000:1f:1f.7", "-?"});
  EXPECT_EQ(options.error, "");
  EXPECT_TRUE(options.plain);
  EXPECT_EQ(options.programArguments,
            (std::vector<std::string>{"vbflash", "-i", "/x", "-F=A:\\NEW.ROM", "-?"}));
  ASSERT_EQ(options.cards.size(), 2u);
  EXPECT_EQ(linuxpc::CardAddressText(options.cards[0]), "01:00.0");
  EXPECT_EQ(linuxpc::CardAddressText(options.cards[1]), "1f:1f.7");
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
  const LongOptions restore = Read({"--restore=OLD.ROM", "--archive=/mnt/bios", "--json", "--yes"});
  EXPECT_EQ(restore.error, "");
  EXPECT_TRUE(restore.restore);
  EXPECT_EQ(restore.restorePath, "OLD.ROM");
  EXPECT_EQ(restore.archivePath, "/mnt/bios");
  EXPECT_TRUE(restore.json);
  EXPECT_EQ(restore.programArguments, (std::vector<std::string>{"vbflash", "-n"}));
  const LongOptions newest = Read({"--restore", "--no-archive=x"});
  EXPECT_EQ(newest.error, "unknown option '--no-archive=x'");
  EXPECT_TRUE(Read({"--restore", "--card=01:00.0"}).restore);
  EXPECT_TRUE(Read({"--history", "--json"}).history);
  EXPECT_TRUE(Read({"--no-archive", "-f=NEW.ROM"}).noArchive);
}

TEST(LongOptions, AWrongCommandLineIsNamed) {
  const struct {
    std::vector<const char*> arguments;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--list=all"}, "unknown option '--list=all'"},
      {{"-i", "NEW.ROM"}, "unexpected word 'NEW.ROM'"},
      {{"-fNEW.ROM"}, "'-fNEW.ROM': the new image is given as -f=FILE"},
      {{"-f"}, "'-f': the new image is given as -f=FILE"},
      {{"--card=1:0"}, "'--card=1:0': a card is named BB:DD.F, as --list shows it"},
      {{"--card=01:20.0"}, "'--card=01:20.0': a card is named BB:DD.F, as --list shows it"},
      {{"--card=01:00.8"}, "'--card=01:00.8': a card is named BB:DD.F, as --list shows it"},
      {{"--save="}, "'--save=' names no file"},
      {{"--force"}, "'--force' goes with --save=FILE"},
      {{"--list", "--save=A"}, "'--list' and '--save' are two runs: give one of them"},
      {{"--list", "-i"}, "'--list' reads the cards and ends: it takes no program options"},
      {{"--save=A", "--yes"}, "'--save' reads the cards and ends: it takes no program options"},
      {{"--archive="}, "'--archive=' names no folder"},
      {{"--restore="}, "'--restore=' names no file"},
      {{"--archive=A", "--no-archive"},
       "'--no-archive' and '--archive' contradict each other: give one of them"},
      {{"--history", "-i"}, "'--history' shows the history and ends: it takes no other run"},
      {{"--history", "--restore"}, "'--history' shows the history and ends: it takes no other run"},
      {{"--restore", "-F=NEW.ROM"},
       "'--restore' takes its image from the archive: give no -f= (--restore=FILE names an "
       "archive file)"},
      {{"--restore", "/c"}, "'--restore' is a programming run: it takes neither -i, -x nor -c"},
      {{"--restore", "--list"},
       "'--restore' is a programming run: it goes with neither --list nor --save"},
      {{"--restore", "--no-archive"},
       "'--restore' takes the image from the archive, which --no-archive leaves alone: name the "
       "file with --restore=FILE"},
      {{"--json", "--save=A"},
       "'--json' goes with --list, -i, --history and a programming run, not with --save"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.arguments).error, c.error) << c.arguments[0];
}

TEST(LongOptions, TheHelpSaysWhetherAnImageIsBuiltIn) {
  EXPECT_NE(linuxpc::HelpText(true).find("else from the image built in"), std::string::npos);
  const std::string without = linuxpc::HelpText(false);
  EXPECT_NE(without.find("this build has no image built in"), std::string::npos);
  EXPECT_EQ(without.find("embedded"), std::string::npos);
  EXPECT_NE(without.find("--yes"), std::string::npos);
}

}  // namespace
