// The progress line on standard error: told only for a pass that goes page by page, rewritten
// in place, and cleared when the card's screen comes back.
#include "commands/vbflash/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/vbflash/vbflash_run.h"
#include "tests/platform/linux/device_tree.h"

namespace {

TEST(ProgressLine, TheTextTellsStepPagePercentageAndTimeLeft) {
  EXPECT_EQ(linuxpc::ProgressText("01:00.0", "uploading", 511, 6000000),
            "vbflash: 01:00.0 uploading page 512 of 1024 (50%), 0:06 left");
  EXPECT_EQ(linuxpc::ProgressText("02:00.0", "verifying", 1023, 9000000),
            "vbflash: 02:00.0 verifying page 1024 of 1024 (100%), 0:00 left");
  EXPECT_EQ(linuxpc::ProgressText("01:00.0", "reading", 9, 100000000),
            "vbflash: 01:00.0 reading page 10 of 1024 (0%), 169:00 left");
}

TEST(ProgressLine, ACompareRunShowsItsPassAndClearsTheLine) {
  linuxtest::DeviceTree tree;
  tree.AddCard();
  // What identification leaves in a window of plain memory: the run compares equal to it.
  const auto onCard =
      linuxtest::WithBytes(linuxtest::OlderImage(), {{0x2AAA, 0x55}, {0x5555, 0xF0}});
  tree.PutMemory(linuxtest::kCardWindow, onCard);
  testsupport::WriteHostFile(tree.cwd() / "NEW.ROM", onCard);
  std::ostringstream screen;
  auto settings = tree.Settings(&screen);
  settings.progressLine = true;
  linuxpc::LinuxPlatform platform(settings);
  const char* argv[] = {"vbflash", "-c", "-f=NEW.ROM", nullptr};
  linuxpc::RunProgram(platform, 3, argv);

  const std::string errors = tree.ErrorText();
  EXPECT_NE(errors.find("\rvbflash: 01:00.0 reading page 1024 of 1024 (100%), 0:00 left"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("page 1 of"), std::string::npos);  // identification is no pass
  EXPECT_EQ(errors.find('\n'), std::string::npos);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), '\r');  // the line is blanked and the cursor back at its start
  EXPECT_EQ(errors.find("\x1b"), std::string::npos);
}

}  // namespace
