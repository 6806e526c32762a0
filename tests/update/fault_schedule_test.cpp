// Programming under random schedules of faults, each seed a run of its own: whatever strikes,
// the run ends with the new image verified and said so, the old BIOS verified and said so, or
// the old BIOS whole in VBXXXXXX and the file named (after a power loss: in VBXXXXXX whatever
// the screen got to show), or nothing written at all and a failure reported. The state of the
// EEPROM and of the files is checked each time, not only what the run said.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kRuns = 48;

struct Schedule {
  std::string chip = "0x351F";
  std::vector<std::string> arguments;
  std::string keys;
  std::vector<std::string> faults;
  // The bytes that the stuck faults make the part read, whatever it holds.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> stuck;

  std::string Describe() const {
    std::ostringstream text;
    text << "chip " << chip << ", arguments";
    for (const auto& argument : arguments)
      text << " " << argument;
    text << ", keys \"" << keys << "\", faults";
    for (const auto& fault : faults)
      text << " " << fault;
    return text.str();
  }
};

std::string Hex(std::uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

Schedule MakeSchedule(unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&](int count) { return static_cast<int>(random() % count); };
  Schedule s;
  // The byte-program part's chip erase takes seconds of virtual time: one run in twelve.
  const char* const chips[] = {"0x351F", "0x08BF", "0x9FDF", "0x351F", "0x08BF", "0x9FDF",
                               "0x351F", "0x08BF", "0x9FDF", "0x351F", "0x08BF", "0x2320"};
  s.chip = chips[pick(12)];
  const bool fromFile = pick(4) == 0;
  if (fromFile)
    s.arguments.push_back("-f=NEW.ROM");
  const bool nonInteractive = pick(8) == 0;
  if (nonInteractive)
    s.arguments.push_back("-n");
  bool eraseAccepted = false;
  if (pick(4) == 0) {
    s.arguments.push_back("-e");
    eraseAccepted = pick(2) == 0;
    s.keys += eraseAccepted ? "Y" : "N";  // the erase
  }
  s.keys += "Y N";  // the update, the upload key, no reboot
  if (nonInteractive)
    s.keys = " ";

  const int count = pick(4);
  for (int i = 0; i < count; ++i) {
    switch (pick(11)) {
      case 0:
      case 1:
      case 2: {
        const char* const times[] = {"", "", ":2", ":3", ":4", ":always"};
        // One draw a statement, so that a seed gives the same schedule with any compiler.
        const std::uint32_t offset = random() % image::kImageSize;
        s.faults.push_back("page-fail:" + Hex(offset) + times[pick(6)]);
        break;
      }
      case 3: {
        const std::uint32_t offset = random() % image::kImageSize;
        const auto value = static_cast<std::uint8_t>(random());
        s.faults.push_back("stuck:" + Hex(offset) + ":" + std::to_string(value));
        s.stuck.emplace_back(offset, value);
        break;
      }
      case 4:
        // The font file and the backup take 138,370 bytes.
        s.faults.push_back("disk-full:" + std::to_string(random() % 280000));
        break;
      case 5:
      case 6: {
        const char* const nth[] = {"", ":1", ":2", ":3"};
        const char* name = fromFile && pick(2) == 0 ? "NEW.ROM" : "VBXXXXXX";
        const char* which = nth[pick(4)];
        s.faults.push_back(std::string("open-fail:") + name + which);
        break;
      }
      case 7:
      case 8:
      case 9:
        s.faults.push_back("power-off:" + std::to_string(random() % image::kBlockCount));
        break;
      case 10:
        // An erase of a part that ignores it polls for a minute of virtual time: too slow for
        // a sanitizer run, and shown elsewhere.
        if (!eraseAccepted)
          s.faults.push_back("write-protect");
        break;
    }
  }
  return s;
}

class FaultScheduleTest : public CardTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // What a reader of the part gets: the array, with the stuck bytes as they read.
  Bytes AsRead(Bytes bytes, const Schedule& schedule) {
    for (const auto& [offset, value] : schedule.stuck)
      bytes[offset] = value;
    return bytes;
  }
};

TEST_P(FaultScheduleTest, EndsInATruthfulState) {
  const Schedule schedule = MakeSchedule(GetParam());
  SCOPED_TRACE(schedule.Describe());
  UseAdapters({{.chip = schedule.chip}});
  PutFile("NEW.ROM", NewImage());
  options().faults = schedule.faults;
  RunWithKeys(schedule.arguments, schedule.keys);

  const Bytes oldBios = AsRead(OldImage(), schedule);  // what the backup can hold
  const Bytes eeprom = AsRead(Eeprom(), schedule);
  const bool claimsNew = Shows(kComplete);
  const bool claimsOld = Shows(kOldBiosRestored);
  const bool namesBackup = Shows(kOldBiosKept);
  const auto exits = machine().events().OfKind("exit");
  ASSERT_EQ(exits.size(), 1u);
  const bool powerLoss = exits[0].value("powerLoss", false);
  const bool wrote = !FlashEvents("program").empty() || !FlashEvents("erase").empty();
  const std::string screen = ScreenText();

  EXPECT_LE(claimsNew + claimsOld + namesBackup, 1) << screen;
  if (powerLoss) {
    EXPECT_FALSE(claimsNew || claimsOld) << screen;
    EXPECT_EQ(File(kBackup), oldBios) << "the power went: VBXXXXXX must hold the old BIOS";
  } else if (claimsNew) {
    EXPECT_EQ(eeprom, NewImage()) << "said complete over another image";
    EXPECT_FALSE(HasFile(kBackup));
    EXPECT_EQ(Summary(), ui::kSuccess);
  } else if (claimsOld) {
    EXPECT_EQ(eeprom, oldBios) << "said the old BIOS is back over another image";
    EXPECT_FALSE(HasFile(kBackup));
    EXPECT_EQ(Summary(), ui::kSuccess);
  } else if (namesBackup) {
    EXPECT_EQ(File(kBackup), oldBios) << "named VBXXXXXX, which does not hold the old BIOS";
    EXPECT_NE(Summary(), ui::kSuccess);
  } else {
    // Stopped before the part was touched, with a failure on the screen.
    EXPECT_FALSE(wrote) << screen;
    EXPECT_EQ(eeprom, oldBios);
    EXPECT_NE(Summary(), ui::kSuccess) << screen;
  }
  if (!FlashEvents("program").empty())
    ExpectWritesWhileStopped();
}

std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= kRuns; ++seed)
    seeds.push_back(seed);
  return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultScheduleTest, ::testing::ValuesIn(Seeds()));

}  // namespace
