// The typical run: no options, the default simulated PC with one adapter holding an older BIOS,
// the built-in image programmed, and the machine rebooted, from the first text to the reset.
#include <gtest/gtest.h>

#include "tests/support/program_texts.h"
#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kNormal = ui::kNormalColour;

// The run as a person and the disk see it: every text, key, file operation and video mode in
// order, with the flash writes of one kind in a row counted as one entry.
std::vector<std::string> Milestones(const std::vector<sim::Json>& events) {
  std::vector<std::string> milestones;
  std::string lastFlash;
  int flashCount = 0;
  const auto flushFlash = [&] {
    if (flashCount > 0)
      milestones.push_back(lastFlash + " x" + std::to_string(flashCount));
    flashCount = 0;
  };
  for (const auto& event : events) {
    const std::string ev = event["ev"];
    if (ev == "flash" && (event["op"] == "program" || event["op"] == "erase")) {
      const std::string op = event["op"];
      if (op != lastFlash)
        flushFlash();
      lastFlash = op;
      ++flashCount;
      continue;
    }
    std::string entry;
    if (ev == "text")
      entry = "text " + event["text"].get<std::string>();
    else if (ev == "key")
      entry = "key " + std::string(1, static_cast<char>(event["code"].get<int>()));
    else if (ev == "file")
      entry = "file " + event["op"].get<std::string>() + " " + event["name"].get<std::string>();
    else if (ev == "mode")
      entry = "mode " + std::to_string(event["mode"].get<int>());
    else if (ev == "clear" || ev == "flush" || ev == "reset")
      entry = ev;
    else
      continue;
    flushFlash();
    lastFlash.clear();
    milestones.push_back(entry);
  }
  flushFlash();
  return milestones;
}

class TypicalRunTest : public CardTest {};

TEST_F(TypicalRunTest, ProgramsTheBuiltInImageAndReboots) {
  options().machineFolder.clear();  // the default machine, in memory
  EXPECT_EQ(RunWithKeys({}, "Y Y"), 0);

  const Writes expected = {
      {kNormal, testsupport::kBanner},
      {kNormal, "\n\n"},
      {kNormal, "Single-card programming mode"},
      {kNormal, "\n\n"},
      {kNormal, kHeader},
      {kNormal, kCreatingBackup},
      {kNormal, kReplaceNotice},
      {kNormal, kUpdateQuestion},
      {kNormal, kYes},
      {kNormal, kBlankNotice},
      {kNormal, kUploadKey},
      {kNormal, kVerifying},
      {kNormal, kComplete},
      {kNormal, kRebootPrompt},
      {kNormal, kYes},
  };
  EXPECT_EQ(ColouredWrites(), expected);

  const std::vector<std::string> milestones = {
      "file create VFXXXXXX",
      "file close VFXXXXXX",
      "file clear-attr VFXXXXXX",
      "clear",
      "mode 3",
      std::string("text ") + testsupport::kBanner,
      "text \n\n",
      "text Single-card programming mode",
      "text \n\n",
      std::string("text ") + kHeader,
      std::string("text ") + kCreatingBackup,
      "file open-read VBXXXXXX",  // no backup kept by an earlier run
      "file open-write VBXXXXXX",
      "file close VBXXXXXX",
      "file clear-attr VBXXXXXX",
      std::string("text ") + kReplaceNotice,
      std::string("text ") + kUpdateQuestion,
      "key Y",
      std::string("text ") + kYes,
      std::string("text ") + kBlankNotice,
      std::string("text ") + kUploadKey,
      "key  ",
      "program x1024",
      std::string("text ") + kVerifying,
      std::string("text ") + kComplete,
      "file delete VBXXXXXX",
      std::string("text ") + kRebootPrompt,
      "key Y",
      std::string("text ") + kYes,
      "mode -1",
      "file delete VFXXXXXX",
      "flush",
      "reset",
  };
  EXPECT_EQ(Milestones(machine().events().Events()), milestones);

  const auto exits = machine().events().OfKind("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_TRUE(exits[0].value("reset", false));
  EXPECT_EQ(Eeprom(), NewImage());
  EXPECT_FALSE(HasFile(kBackup));
  EXPECT_FALSE(HasFile("VFXXXXXX"));
  EXPECT_FALSE(machine().keyboard().ledOn());
  EXPECT_TRUE(machine().hardware().adapter(0).Running());
  ExpectWritesWhileStopped();
}

}  // namespace
