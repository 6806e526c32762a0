// Programming under random schedules, each seed a run of its own: two or three faults, the
// options -e, -o, -n, -g and -f=, and answers that say yes, say no, end the input or come with
// extended keys (0 and a scan code that reads as Y or N if taken for a letter). Whatever
// strikes, nothing is lost and nothing is claimed that is not so: the EEPROM holds the new
// image and the run said so; or it holds the old BIOS and the run claimed nothing new; or
// VBXXXXXX holds the old BIOS and the run named it (or the power went). Never a card left
// blank or half-written without VBXXXXXX named, never a success over anything but the new
// image. The EEPROM and the files are checked each time, not only what the run said.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "tests/support/printed_name.h"
#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kRuns = 96;

// Extended keys whose scan codes are the codes of Y and N.
constexpr const char* kShiftF6 = "\\x00\\x59";
constexpr const char* kKeypadPlus = "\\x00\\x4e";

struct Schedule {
  std::string chip = "0x351F";
  Bytes cardImage = OldImage();
  bool keptBackup = false;  // a VBXXXXXX an earlier run kept, which the card no longer holds
  std::vector<std::string> arguments;
  std::string keys;
  // What the answers say, when the question is put.
  bool eraseWanted = false;
  bool updateWanted = false;
  std::vector<std::string> faults;
  // The bytes that the stuck faults make the part read, whatever it holds.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> stuck;

  std::string Describe() const {
    std::ostringstream text;
    text << "chip " << chip << (cardImage != OldImage() ? " (other memory configuration)" : "")
         << (keptBackup ? ", a kept VBXXXXXX" : "") << ", arguments";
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

// One draw a statement throughout, so that a seed gives the same schedule with any compiler.
class ScheduleMaker {
 public:
  explicit ScheduleMaker(unsigned seed) : random_(seed) {}

  Schedule Make() {
    Schedule s;
    // The byte-program part's chip erase takes seconds of virtual time: one run in twelve.
    const char* const chips[] = {"0x351F", "0x08BF", "0x9FDF", "0x351F", "0x08BF", "0x9FDF",
                                 "0x351F", "0x08BF", "0x9FDF", "0x351F", "0x08BF", "0x2320"};
    s.chip = chips[Pick(12)];
    if (Pick(6) == 0)
      s.cardImage = WithWord(OldImage(), image::kMemoryConfigOffset, 0x4230);
    s.keptBackup = Pick(10) == 0;
    const bool fromFile = Pick(4) == 0;
    if (fromFile)
      s.arguments.push_back("-f=NEW.ROM");
    if (Pick(3) == 0)
      s.arguments.push_back("-o");
    if (Pick(4) == 0)
      s.arguments.push_back("-g");
    const bool nonInteractive = Pick(6) == 0;
    if (nonInteractive)
      s.arguments.push_back("-n");
    const bool eraseFirst = Pick(3) == 0;
    if (eraseFirst)
      s.arguments.push_back("-e");

    bool eraseMayRun = eraseFirst && nonInteractive;
    if (nonInteractive) {
      s.keys = UploadKey();
    } else {
      bool ended = false;
      if (eraseFirst) {
        const std::string erase = Answer();
        s.eraseWanted = Says(erase, 'Y');
        eraseMayRun = s.eraseWanted;
        ended = !s.eraseWanted && !Says(erase, 'N');
        s.keys += erase;
      }
      if (!ended) {
        const std::string update = Answer();
        s.keys += update;
        s.updateWanted = Says(update, 'Y');
        if (s.updateWanted)
          s.keys += UploadKey() + "N";  // the upload key, then no reboot
      }
    }

    const int count = 2 + Pick(2);
    for (int i = 0; i < count; ++i)
      AddFault(s, fromFile, eraseMayRun);
    return s;
  }

 private:
  int Pick(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }

  // A question's answer: yes, Enter, no, the end of the keys, or an extended key first (whose
  // scan code must not answer).
  std::string Answer() {
    const char* const answers[] = {"Y", "Y", "Y", "\\r", "N", ""};
    std::string answer = answers[Pick(6)];
    if (Pick(3) == 0)
      answer = std::string(Pick(2) == 0 ? kShiftF6 : kKeypadPlus) + answer;
    return answer;
  }
  // Whether an answer drawn by Answer says yes (Y or Enter) or no (N), its extended key apart.
  static bool Says(const std::string& answer, char letter) {
    if (answer.empty())
      return false;  // the keys end here
    const bool enter = answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\\r") == 0;
    return letter == 'Y' ? enter || answer.back() == 'Y' : answer.back() == 'N';
  }
  std::string UploadKey() { return Pick(3) == 0 ? kShiftF6 : " "; }

  void AddFault(Schedule& s, bool fromFile, bool eraseMayRun) {
    if (Pick(2) == 0)
      AddMildFault(s);
    else
      AddSevereFault(s, fromFile, eraseMayRun);
  }

  // Faults that a run gets over: so that some runs with two or three of them still end with
  // the new image.
  void AddMildFault(Schedule& s) {
    switch (Pick(4)) {
      case 0:
        s.faults.push_back("page-fail:" + Hex(random_() % image::kImageSize));
        break;
      case 1: {
        // A byte that reads as the new image has it.
        const std::uint32_t offset = random_() % image::kImageSize;
        s.faults.push_back("stuck:" + Hex(offset) + ":" + std::to_string(NewImage()[offset]));
        s.stuck.emplace_back(offset, NewImage()[offset]);
        break;
      }
      case 2:
        s.faults.push_back("disk-full:" + std::to_string(140000 + random_() % 100000));
        break;
      case 3:
        s.faults.push_back("open-fail:VFXXXXXX");  // the font file, which nothing reads
        break;
    }
  }

  void AddSevereFault(Schedule& s, bool fromFile, bool eraseMayRun) {
    switch (Pick(9)) {
      case 0:
      case 1: {
        const char* const times[] = {":2", ":3", ":4", ":always"};
        const std::uint32_t offset = random_() % image::kImageSize;
        s.faults.push_back("page-fail:" + Hex(offset) + times[Pick(4)]);
        break;
      }
      case 2: {
        const std::uint32_t offset = random_() % image::kImageSize;
        const auto value = static_cast<std::uint8_t>(random_());
        s.faults.push_back("stuck:" + Hex(offset) + ":" + std::to_string(value));
        s.stuck.emplace_back(offset, value);
        break;
      }
      case 3:
        // The font file and the backup take 138,370 bytes.
        s.faults.push_back("disk-full:" + std::to_string(random_() % 138370));
        break;
      case 4:
      case 5: {
        const char* const nth[] = {"", ":1", ":2", ":3"};
        const char* name = fromFile && Pick(2) == 0 ? "NEW.ROM" : "VBXXXXXX";
        const char* which = nth[Pick(4)];
        s.faults.push_back(std::string("open-fail:") + name + which);
        break;
      }
      case 6:
      case 7:
        s.faults.push_back("power-off:" + std::to_string(random_() % image::kBlockCount));
        break;
      case 8:
        // An erase of a part that ignores it polls for a minute of virtual time: too slow for
        // a sanitizer run, and shown elsewhere.
        if (!eraseMayRun)
          s.faults.push_back("write-protect");
        break;
    }
  }

  std::mt19937 random_;
};

// How the runs ended, over all seeds: printed once, so that a change that makes every run
// stop early shows.
std::map<std::string, int>& Outcomes() {
  static std::map<std::string, int> outcomes;
  return outcomes;
}

class FaultScheduleTest : public CardTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // What a reader of the part gets: the array, with the stuck bytes as they read.
  static Bytes AsRead(Bytes bytes, const Schedule& schedule) {
    for (const auto& [offset, value] : schedule.stuck)
      bytes[offset] = value;
    return bytes;
  }
  static void TearDownTestSuite() {
    std::ostringstream text;
    for (const auto& [outcome, count] : Outcomes())
      text << " " << outcome << " " << count << ";";
    std::printf("Fault schedules ended:%s\n", text.str().c_str());
  }
};

TEST_P(FaultScheduleTest, NothingIsLostAndNothingClaimedThatIsNotSo) {
  const Schedule schedule = ScheduleMaker(GetParam()).Make();
  SCOPED_TRACE(schedule.Describe());
  UseAdapters({{.chip = schedule.chip, .image = schedule.cardImage}});
  PutFile("NEW.ROM", NewImage());
  Bytes earlier = schedule.cardImage;
  earlier[0x9000] ^= 0x01;
  if (schedule.keptBackup)
    PutFile(kBackup, earlier);
  options().faults = schedule.faults;
  RunWithKeys(schedule.arguments, schedule.keys);

  const Bytes oldBios = AsRead(schedule.cardImage, schedule);  // what the backup can hold
  const Bytes newImage = AsRead(NewImage(), schedule);
  const Bytes eeprom = AsRead(Eeprom(), schedule);
  const bool claimsNew = Shows(kComplete);
  const bool claimsOld = Shows(kOldBiosRestored);
  const bool namesBackup = Shows(kOldBiosKept);
  const auto exits = machine().events().OfKind("exit");
  ASSERT_EQ(exits.size(), 1u);
  const bool powerLoss = exits[0].value("powerLoss", false);
  EXPECT_FALSE(exits[0].value("reset", false)) << "no answer given asks for a reboot";
  const bool wrote = !FlashEvents("program").empty() || !FlashEvents("erase").empty();
  const std::string screen = ScreenText();
  const ui::StatusCode summary = Summary();

  EXPECT_LE(claimsNew + claimsOld + namesBackup, 1) << screen;
  // The run follows the answers, and only them.
  if (Shows(kEraseQuestion)) {
    EXPECT_EQ(Shows(kErasing), schedule.eraseWanted) << screen;
  }
  if (Shows(kUpdateQuestion)) {
    EXPECT_EQ(Shows(kUploadKey), schedule.updateWanted) << screen;
  }
  std::string outcome;
  if (schedule.keptBackup && !powerLoss) {
    // The file from the earlier run is the only copy of its BIOS, whatever else happens.
    EXPECT_EQ(File(kBackup), earlier);
    EXPECT_FALSE(wrote) << screen;
    outcome = "before the card was touched";
  } else if (powerLoss) {
    EXPECT_FALSE(claimsNew || claimsOld) << screen;
    EXPECT_EQ(File(kBackup), oldBios) << "the power went: VBXXXXXX must hold the old BIOS";
    outcome = "with a power loss, VBXXXXXX holding the old BIOS";
  } else if (claimsNew) {
    EXPECT_EQ(eeprom, newImage) << "said complete over another image";
    EXPECT_FALSE(HasFile(kBackup));
    EXPECT_EQ(summary, ui::kSuccess);
    outcome = "with the new image";
  } else if (namesBackup) {
    EXPECT_EQ(File(kBackup), oldBios) << "named VBXXXXXX, which does not hold the old BIOS";
    EXPECT_NE(summary & ui::kCritical, 0u) << "the card may hold no BIOS: support before reboot";
    outcome = "with VBXXXXXX named";
  } else {
    // The card holds its old BIOS: restored (and the backup gone) or never touched.
    EXPECT_EQ(eeprom, oldBios) << screen;
    EXPECT_NE(summary, ui::kSuccess) << "the new image did not go in: " << screen;
    if (claimsOld) {
      EXPECT_FALSE(HasFile(kBackup));
      outcome = "with the old BIOS restored";
    } else {
      EXPECT_FALSE(wrote) << screen;
      outcome = "before the card was touched";
    }
  }
  // A reboot is offered only over the new image.
  if (Shows(kRebootPrompt)) {
    EXPECT_TRUE(claimsNew) << screen;
  }
  if (!FlashEvents("program").empty())
    ExpectWritesWhileStopped();
  ++Outcomes()[outcome];
}

std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= kRuns; ++seed)
    seeds.push_back(seed);
  return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultScheduleTest, ::testing::ValuesIn(Seeds()),
                         testsupport::PrintedName());

}  // namespace
