// Programming with a VBXXXXXX already in the folder: a complete file the card no longer holds
// stops the run before any question, one it still holds is saved over as any backup, and so
// is one this run wrote for a card that still holds it.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

const Writes kRefused = {{ui::kErrorColour, kBackupKeptLine},
                         {ui::kErrorColour, kSupportBeforeReboot},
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
  EXPECT_EQ(Summary(), ui::kBackupKept);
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

// Card 0's update is declined: VBXXXXXX holds what card 0 still holds, an ordinary backup that
// card 1's backup writes over, whichever BIOS card 1 has.
struct TwoCardCase {
  const char* what;
  std::string keys;  // card 0's answer, the pause, card 1's answers
  Bytes card1After;
  bool backupLeft;  // then holding card 1's BIOS
  ui::StatusCode summary;
};

TEST_F(CardTest, ABackupThisRunWroteForACardThatStillHoldsItIsAnOrdinaryBackup) {
  Bytes card1 = OldImage();
  card1[0x10000] ^= 0xFF;  // another BIOS than card 0's, compatible all the same
  const TwoCardCase cases[] = {
      {"card 1 programmed", "N Y N", NewImage(), false, ui::kUserDeclined},
      {"card 1 declined too", "N N", card1, true, ui::kUserDeclined},
      {"card 1 given an extended key first", "N \\x00\\x59N", card1, true, ui::kUserDeclined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseAdapters({{}, {.image = card1}});
    sim::MachineOptions run = options();
    run.keys.script = c.keys;
    sim::Machine pc(run);
    pc.Run({});
    const std::string screen = pc.screen().Transcript();
    EXPECT_EQ(screen.find(kBackupKeptLine), std::string::npos) << screen;
    EXPECT_NE(screen.find("-- Quendril VTQ --   (Card 1)"), std::string::npos) << screen;
    EXPECT_EQ(pc.hardware().adapter(0).chip().Contents(), OldImage());
    EXPECT_EQ(pc.hardware().adapter(1).chip().Contents(), c.card1After);
    EXPECT_EQ(Summary(), c.summary);
    EXPECT_EQ(HasFile(kBackup), c.backupLeft);
    if (c.backupLeft) {
      EXPECT_EQ(File(kBackup), card1);
    }
    std::filesystem::remove(folder() / kBackup);
  }
}

// A declined update of card 1 left VBXXXXXX with card 1's BIOS, which card 1 still holds: it is
// no only copy, and card 0 is treated as with any leftover backup.
TEST_F(CardTest, AKeptBackupAnotherCardStillHoldsIsNoObstacle) {
  Bytes card1 = OldImage();
  card1[0x10000] ^= 0xFF;
  UseAdapters({{}, {.image = card1}});
  PutFile(kBackup, card1);
  RunWithKeys({}, "N N");
  const std::string screen = ScreenText();
  EXPECT_EQ(screen.find(kBackupKeptLine), std::string::npos) << screen;
  EXPECT_NE(screen.find("-- Quendril VTQ --   (Card 1)"), std::string::npos) << screen;
  EXPECT_EQ(Summary(), ui::kUserDeclined);
  EXPECT_EQ(Eeprom(0), OldImage());
  EXPECT_EQ(Eeprom(1), card1);
  EXPECT_EQ(File(kBackup), card1);  // card 1's own backup, of its declined update
}

// A card whose new BIOS failed and whose old BIOS is back and verified holds what it held: its
// error line is shown, and the next card is still programmed.
TEST_F(CardTest, ACardGivenItsOldBiosBackStopsNoLoopOverTheCards) {
  UseAdapters({{}, {}});
  options().faults = {"page-fail:0x4000:2@00:02.0"};
  RunWithKeys({}, "Y  Y  ");
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("Data validation failure writing new BIOS."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Programming of card 1 complete."), std::string::npos) << screen;
  EXPECT_EQ(Summary(), ui::kNewBiosWriteFailed & ~ui::kCritical);
  EXPECT_EQ(Eeprom(0), OldImage());
  EXPECT_EQ(Eeprom(1), NewImage());
  // Card 0 is as it was, card 1 took its new BIOS, which needs the reboot.
  EXPECT_NE(screen.find("Do you wish to reboot now?"), std::string::npos) << screen;
}

// A card given its old BIOS back after a declined update is no programmed card: a run of that
// card alone offers no reboot.
TEST_F(CardTest, ARunThatOnlyGaveOldBiosesBackOffersNoReboot) {
  UseAdapters({{}, {}});
  options().faults = {"page-fail:0x4000:2@00:02.0", "page-fail:0x4000:2@00:03.0"};
  RunWithKeys({}, "Y  Y  ");
  const std::string screen = ScreenText();
  EXPECT_EQ(Eeprom(0), OldImage());
  EXPECT_EQ(Eeprom(1), OldImage());
  EXPECT_EQ(screen.find("Do you wish to reboot now?"), std::string::npos) << screen;
}

}  // namespace
