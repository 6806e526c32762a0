// A user erases the card, then declines the update, and the old BIOS cannot be written back:
// the card is blank and VBXXXXXX holds the only copy of the old BIOS. Running the program again
// must not save the blank card over it; programming a copy of the file, as the run says, brings
// the old BIOS back.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

class KeptBackupStoryTest : public CardTest {
 protected:
  Bytes CardFile() { return testsupport::ReadHostFile(folder() / "pc" / "card0.rom"); }

  // The program once more on the same PC, with these keys.
  std::string RunAgain(const std::vector<std::string>& arguments, const std::string& keys,
                       bool& wroteTheCard) {
    sim::MachineOptions again = options();
    again.keys.script = keys;
    sim::Machine pc(again);
    pc.Run(arguments);
    wroteTheCard = false;
    for (const auto& event : pc.events().OfKind("flash")) {
      if (event["op"] == "program" || event["op"] == "erase")
        wroteTheCard = true;
    }
    return pc.screen().Transcript();
  }
};

TEST_F(KeptBackupStoryTest, ASecondRunKeepsTheOldBiosAndACopyRestoresIt) {
  UseAdapters({{}});
  const Bytes oldBios = OldImage();
  const Bytes blank(image::kImageSize, 0xFF);
  // The first page of the re-upload fails twice: nothing of the old BIOS goes back.
  options().faults = {"page-fail:0:2"};
  RunWithKeys({"-e"}, "YN");
  ASSERT_TRUE(Shows(kOldBiosKept)) << ScreenText();
  // Nothing new was written: the card ends as a failed re-upload of the old BIOS does.
  ASSERT_EQ(Summary(), ui::kDataCompareFailure);
  options().faults.clear();
  ASSERT_EQ(CardFile(), blank);
  ASSERT_EQ(File(kBackup), oldBios);

  // Run again as the first time: the blank card fails the compatibility check. Run with -o,
  // as that failure invites: the backup pass finds a blank card and refuses to save it over
  // the old BIOS, before any question, and nothing is written.
  bool wrote = true;
  std::string screen = RunAgain({}, "Y N", wrote);
  EXPECT_NE(screen.find("\nNew BIOS is incompatible with memory configuration of device.\n"),
            std::string::npos)
      << screen;
  EXPECT_FALSE(wrote);
  EXPECT_EQ(File(kBackup), oldBios);
  screen = RunAgain({"-o"}, "Y N", wrote);
  EXPECT_NE(screen.find(kBackupKeptLine), std::string::npos) << screen;
  EXPECT_NE(screen.find(kSupportBeforeReboot), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kUpdateQuestion), std::string::npos) << screen;
  EXPECT_FALSE(wrote);
  EXPECT_EQ(File(kBackup), oldBios);
  EXPECT_EQ(CardFile(), blank);

  // The recovery: a copy of the backup under another name, programmed with -f=.
  std::filesystem::copy_file(folder() / kBackup, folder() / "OLD.ROM");
  screen = RunAgain({"-o", "-f=OLD.ROM"}, "Y N", wrote);
  EXPECT_NE(screen.find(kComplete), std::string::npos) << screen;
  EXPECT_EQ(CardFile(), oldBios);
  EXPECT_EQ(File("OLD.ROM"), oldBios);
  EXPECT_FALSE(HasFile(kBackup));
}

}  // namespace
