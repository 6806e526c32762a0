// Programming with a VBXXXXXX already in the folder: a complete file the card no longer holds
// stops the run before any question, one it still holds is saved over as any backup.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

const Writes kRefused = {{ui::kErrorColour, "\nCan't create backup BIOS file image.\n"},
                         {ui::kErrorColour, kSupport},
                         {ui::kNormalColour, kExitPrompt}};

class KeptBackupRunTest : public CardTest,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(KeptBackupRunTest, AKeptBackupTheCardDoesNotHoldStopsTheRun) {
  UseAdapters({{}});
  PutFile("NEW.ROM", NewImage());
  // What an earlier run kept: another BIOS than the card and NEW.ROM hold.
  Bytes kept = OldImage();
  kept[0x8000] ^= 0x01;
  PutFile(kBackup, kept);
  RunWithKeys(GetParam(), "YY N");

  Writes writes = WritesBetween(kCreatingBackup, "");
  ASSERT_FALSE(writes.empty()) << ScreenText();
  writes.erase(writes.begin());
  EXPECT_EQ(writes, kRefused);
  EXPECT_EQ(Summary(), ui::kCannotCreateBackup);
  EXPECT_EQ(File(kBackup), kept);
  EXPECT_EQ(Eeprom(), OldImage());
  EXPECT_TRUE(FlashEvents("program").empty());
  EXPECT_TRUE(FlashEvents("erase").empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, KeptBackupRunTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-e"},
                                           std::vector<std::string>{"-f=NEW.ROM"}),
                         [](const auto& info) {
                           std::string name = "none";
                           for (const auto& argument : info.param)
                             name = TestName(argument);
                           return name;
                         });

TEST_F(CardTest, AKeptBackupTheCardStillHoldsIsNoObstacle) {
  // A declined update leaves VBXXXXXX with what the card holds.
  UseAdapters({{}});
  PutFile(kBackup, OldImage());
  RunWithKeys({}, "Y N");
  EXPECT_TRUE(Shows(kComplete)) << ScreenText();
  EXPECT_EQ(Summary(), ui::kSuccess);
  EXPECT_EQ(Eeprom(), NewImage());
  EXPECT_FALSE(HasFile(kBackup));
}

}  // namespace
