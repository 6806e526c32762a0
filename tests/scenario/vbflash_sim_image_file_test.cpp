// vbflash-sim with -f= naming a new-image file it cannot use, with -x: the run ends before any
// adapter is looked for, with the error line's category letters and code, its text and the
// support line, on the simulator's standard output.
#include <gtest/gtest.h>

#include "tests/image/image_test_support.h"
#include "tests/support/program_texts.h"
#include "tests/support/sim_process.h"
#include "tests/support/sim_test.h"

namespace {

using imagetest::Bytes;

TEST(VbflashSimImageFile, AnUnusableFileEndsTheRunWithItsStatus) {
  testsupport::TempFolder folder;
  Bytes shortFile = imagetest::SyntheticImage();
  shortFile.resize(300);
  testsupport::WriteHostFile(folder.path() / "SHORT.ROM", shortFile);
  Bytes corrupt = imagetest::SyntheticImage();
  corrupt[0x17] ^= 0x01;  // the checksum byte itself
  testsupport::WriteHostFile(folder.path() / "CORRUPT.ROM", corrupt);

  const std::string support = testsupport::kSupportLine;
  const std::string hitToExit = "\nHit any key to exit ...\n ";
  const struct {
    const char* file;
    std::string errorLine;
  } cases[] = {
      {"-f=MISSING.ROM", "Error FI0033. \nCan't open new BIOS file image.\n"},
      {"-f=short.rom", "Error FI0036. \nCan't read new BIOS file image.\n"},
      {"-f=CORRUPT.ROM", "Error FC0023. \nNew BIOS is corrupt - checksum error.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto outcome = testsupport::RunSimulator(folder.path(), {"--keys=k", "--", "-x", c.file});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string ending = c.errorLine + support + hitToExit;
    ASSERT_GE(outcome.out.size(), ending.size()) << outcome.out;
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - ending.size()), ending) << outcome.out;
    EXPECT_EQ(outcome.out.find("mode"), std::string::npos) << "no adapter was looked for";

    std::vector<int> errorColours;
    for (const auto& event : outcome.events) {
      if (event["ev"] == "text" && event["text"] == c.errorLine)
        errorColours.push_back(event["colour"].get<int>());
    }
    EXPECT_EQ(errorColours, std::vector<int>{12});
  }
}

}  // namespace
