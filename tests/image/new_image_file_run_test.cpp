// Whole runs with -f= whose new-image file cannot be used: the run ends before any adapter is
// looked for, with the file's status, its error line in colour 12 and the support line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/image/image_test_support.h"
#include "tests/support/program_texts.h"

namespace {

using imagetest::Bytes;

class NewImageFileRunTest : public testsupport::SimTest {};

struct RunCase {
  const char* what;
  std::string argument;  // besides -x
  std::string errorLine;
};

TEST_F(NewImageFileRunTest, FileStatusEndsTheRunWithItsErrorLine) {
  Bytes shortFile = imagetest::SyntheticImage();
  shortFile.resize(511);
  testsupport::WriteHostFile(folder() / "SHORT.BIN", shortFile);
  Bytes truncated = imagetest::SyntheticImage();
  truncated.resize(0x51 * 512 - 128);
  testsupport::WriteHostFile(folder() / "CUT.BIN", truncated);
  Bytes corrupt = imagetest::SyntheticImage();
  corrupt[0x1000] ^= 0x80;
  testsupport::WriteHostFile(folder() / "CORRUPT.BIN", corrupt);

  const RunCase cases[] = {
      {"missing file", "-f=MISSING.BIN", "Error FI0033. \nCan't open new BIOS file image.\n"},
      {"under 512 bytes", "-f=SHORT.BIN", "Error FI0036. \nCan't read new BIOS file image.\n"},
      {"shorter than its size byte says", "-f=cut.bin",
       "Error FI0036. \nCan't read new BIOS file image.\n"},
      {"checksum error", "-f=CORRUPT.BIN",
       "Error FC0023. \nNew BIOS is corrupt - checksum error.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Machine machine(options());  // a fresh machine for each run
    EXPECT_EQ(machine.Run({"-x", c.argument}), 0);
    std::vector<std::pair<int, std::string>> writes;
    for (const auto& event : machine.events().OfKind("text")) {
      writes.emplace_back(event["colour"].get<int>(), event["text"].get<std::string>());
    }
    const std::pair<int, std::string> errorLine{12, c.errorLine};
    const std::pair<int, std::string> supportLine{12, testsupport::kSupportLine};
    const auto error = std::find(writes.begin(), writes.end(), errorLine);
    ASSERT_NE(error, writes.end()) << machine.screen().Transcript();
    EXPECT_NE(std::find(error, writes.end(), supportLine), writes.end());
    EXPECT_EQ(machine.screen().Transcript().find("No devices"), std::string::npos)
        << "the run ends before any adapter is looked for";
  }
}

TEST_F(NewImageFileRunTest, ValidFileLetsTheRunGoOn) {
  testsupport::WriteHostFile(folder() / "NEW.BIN", imagetest::OlderImage());
  EXPECT_EQ(Run({"-x", "-i", "-f=NEW.BIN"}), 0);
  const std::string screen = ScreenText();
  EXPECT_EQ(screen.find("Error FI"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Error FC"), std::string::npos) << screen;
}

}  // namespace
