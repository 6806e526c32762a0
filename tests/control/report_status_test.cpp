#include "control/report_status.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/console_bench.h"
#include "tests/support/program_texts.h"
#include "ui/message_table.h"
#include "ui/status_codes.h"

namespace {

using Bench = testsupport::ConsoleBench;
using testsupport::Writes;

constexpr int kNormal = 15;
constexpr int kError = 12;

const std::string kOpenNewImageText = "Can't open new BIOS file image.\n";
const std::string kSupport = testsupport::kSupportLine;
const std::string kSupportBeforeRebooting = testsupport::kSupportBeforeRebootingLine;
const std::string kRefusal = "You have chosen not to upload a new BIOS.\n";

struct ReportCase {
  bool extendedInfo;
  bool quiet;
  ui::StatusCode summary;
  ui::StatusCode status;
  Writes expected;
};

void Check(const ReportCase cases[], std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto& c = cases[i];
    char label[96];
    std::snprintf(label, sizeof label, "summary 0x%08x status 0x%08x%s%s", c.summary, c.status,
                  c.extendedInfo ? " -x" : "", c.quiet ? " -q" : "");
    SCOPED_TRACE(label);
    Bench bench;
    control::ReportStatus(c.summary, c.status, {c.extendedInfo, !c.quiet});
    EXPECT_EQ(bench.ConsoleWrites(), c.expected);
  }
}

TEST(ReportStatus, ErrorLinesFollowExtendedInfoAndQuiet) {
  using namespace ui;
  const ReportCase cases[] = {
      {false, false, 0, kCannotOpenNewImage, {{kError, "\n" + kOpenNewImageText}}},
      {true, false, 0, kCannotOpenNewImage, {{kError, "Error FI0033. \n" + kOpenNewImageText}}},
      {true, true, 0, kCannotOpenNewImage, {{kError, "Error FI0033. "}}},
      {false, true, 0, kCannotOpenNewImage, {{kError, ""}}},
      // Bit 31 has no letter; a single category gives a single letter.
      {true,
       false,
       0,
       kNewBiosWriteFailed,
       {{kError, "Error FE0012. \nData validation failure writing new BIOS.\n"}}},
      {true, true, 0, kCannotMapBios, {{kError, "Error S0003. "}}},
      {true,
       false,
       0,
       kNoDevices,
       {{kError,
         "Error FP0043. \nNo devices with VTQ multimedia accelerator technology found in "
         "system.\n"}}},
      // Codes without a text: the prefix and the line break only.
      {false, false, 0, 0x00010005, {{kError, "\n"}}},
      {true, false, 0, 0x00010005, {{kError, "Error F0005. \n"}}},
      {true, true, 0, 0x0001ABCD, {{kError, "Error Fabcd. "}}},
      {true, false, 0, 0x00010000, {{kError, "Error F0000. \n"}}},
      // Every letter in bit order. With a code other than the refusal's, U is an ordinary
      // category and the code's own text is shown.
      {true, false, 0, 0x00FF0013, {{kError, "Error FSEPCIGU0013. \nData compare failure.\n"}}},
  };
  Check(cases, std::size(cases));
}

TEST(ReportStatus, TheUserRefusalIsNoError) {
  using namespace ui;
  const ReportCase cases[] = {
      {false, false, 0, kUserDeclined, {{kNormal, kRefusal}}},
      {true, true, 0, kUserDeclined, {{kNormal, kRefusal}}},
      // Whatever the summary holds, the refusal writes nothing more.
      {true, false, kCannotOpenBackup, kUserDeclined, {{kNormal, kRefusal}}},
      // A summary of nothing but refusals asks for no support.
      {false, false, kUserDeclined, 0, {}},
      {false, false, kUserDeclined, kUserDeclined, {{kNormal, kRefusal}}},
  };
  Check(cases, std::size(cases));
}

TEST(ReportStatus, TheSupportLineComesFromTheSummaryOnly) {
  using namespace ui;
  const ReportCase cases[] = {
      {false, false, 0, 0, {}},
      {true, false, kUserDeclined | kIncompatibleChipType, 0, {{kError, kSupport}}},
      {false, true, kCategoryUser | kCritical, 0, {{kError, kSupportBeforeRebooting}}},
      {false, false, kCritical, 0, {{kError, kSupportBeforeRebooting}}},
      {false, false, kImagesDiffer, 0, {{kError, kSupport}}},
      // An early failure: the same status as both arguments.
      {false, true, kWindowsActive, kWindowsActive, {{kError, ""}, {kError, kSupport}}},
      {true,
       false,
       kCannotOpenBackup,
       kCannotOpenBackup,
       {{kError, "Error FI0032. \nCan't open backup BIOS file image.\n"},
        {kError, kSupportBeforeRebooting}}},
      // A card's own line never brings the support line with it.
      {false, false, 0, kDataCompareFailure, {{kError, "\nData compare failure.\n"}}},
  };
  Check(cases, std::size(cases));
}

TEST(MessageTable, CodesBetweenTheTextsHaveNone) {
  for (ui::StatusCode code : {0x00u, 0x05u, 0x10u, 0x14u, 0x24u, 0x30u, 0x3Cu, 0x40u, 0x42u, 0x44u,
                              0x50u, 0x56u, 0x60u, 0x62u, 0x0161u}) {
    EXPECT_EQ(ui::MessageText(code), nullptr) << std::hex << code;
  }
  // Only the code bits choose the text.
  EXPECT_STREQ(ui::MessageText(0x80FF0043), ui::MessageText(0x43));
  EXPECT_STREQ(ui::MessageText(0x3A), "Can't close new BIOS file image.\n");
}

// The kept backup's own line: critical, so the support line asks for help before a reboot.
TEST(ReportStatus, AKeptBackupSaysHowToRestoreIt) {
  const std::string kept =
      "Backup BIOS file image VBXXXXXX kept: it holds a BIOS from an earlier run that\nthe card "
      "no longer holds. To restore it, copy VBXXXXXX to another name and\nprogram the copy with "
      "-f= (add -o if the card was left erased).\n";
  const ReportCase cases[] = {
      {false, false, 0, ui::kBackupKept, {{kError, "\n" + kept}}},
      {true, false, 0, ui::kBackupKept, {{kError, "Error FI003b. \n" + kept}}},
      {false,
       false,
       ui::kBackupKept,
       ui::kBackupKept,
       {{kError, "\n" + kept}, {kError, kSupportBeforeRebooting}}},
  };
  Check(cases, std::size(cases));
}

}  // namespace
