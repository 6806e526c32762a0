// vbflash-sim --fault=FAULT, as a user or a script gives it: the fault strikes the part or the
// disk it names, the event log tells when it fired, and a fault that cannot be read is
// refused before anything runs.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/sim_process.h"
#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

using Outcome = testsupport::SimProcessOutcome;

class VbflashSimFaultsTest : public ::testing::Test {
 protected:
  // Runs vbflash-sim in folder() with the event log in log.jsonl and no standard input.
  Outcome RunSim(const std::vector<std::string>& arguments) {
    return testsupport::RunSimulator(folder_.path(), arguments);
  }
  static std::vector<sim::Json> Faults(const Outcome& outcome) {
    std::vector<sim::Json> faults;
    for (const auto& event : outcome.events) {
      if (event["ev"] == "fault")
        faults.push_back(event);
    }
    return faults;
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  testsupport::TempFolder folder_;
};

struct FaultCase {
  const char* fault;
  const char* kind;   // of the fault events it gives
  std::size_t fired;  // how many
  const char* shown;  // a text the run shows because of it
  int status = 0;     // vbflash-sim's exit status
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.fault;
}

class EveryFaultTest : public VbflashSimFaultsTest,
                       public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EveryFaultTest, StrikesAndIsLogged) {
  const FaultCase& c = GetParam();
  const Outcome outcome = RunSim({"--keys=Y N", std::string("--fault=") + c.fault});
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  const auto faults = Faults(outcome);
  ASSERT_EQ(faults.size(), c.fired) << outcome.out;
  for (const auto& fault : faults)
    EXPECT_EQ(fault["kind"], c.kind) << fault.dump();
  EXPECT_NE(outcome.out.find(c.shown), std::string::npos) << outcome.out;
}

const FaultCase kFaultCases[] = {
    // The page at 0x1080 ends in a byte with bit 7 clear: the poll sees the erased page.
    {"page-fail:0x1080", "page-fail", 1, "Programming of card complete."},
    {"page-fail:4096:2", "page-fail", 2, "Upload of old BIOS successful."},
    // The memory-configuration word of the card's BIOS reads 0 each time it is read.
    {"stuck:0x48:0", "stuck", 1, "New BIOS is incompatible with memory configuration"},
    {"disk-full:0", "disk-full", 2, "Can't write backup BIOS file image."},
    // Every open of the file: the look for a kept backup, then the backup.
    {"open-fail:vbxxxxxx", "open-fail", 2, "Can't create backup BIOS file image."},
    {"power-off:3", "power-off", 1, "Hit any key to Upload the new BIOS ...", 3},
    {"write-protect", "write-protect", 1, "Upload of new BIOS failed"},
};

INSTANTIATE_TEST_SUITE_P(Faults, EveryFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return TestName(info.param.fault); });

TEST_F(VbflashSimFaultsTest, AnUnreadableFaultRunsNothing) {
  for (const char* fault : {"page-fail", "page-fail:0x20000", "melt:1", "stuck:1:2@00:40.0"}) {
    SCOPED_TRACE(fault);
    const Outcome outcome = RunSim({std::string("--fault=") + fault});
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find(fault), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  }
}

TEST_F(VbflashSimFaultsTest, AFaultNamingAnAdapterStrikesThatOne) {
  // Two adapters on bus 0, devices 2 and 3; the fault goes to device 3 only.
  const auto pc = folder() / "pc";
  std::filesystem::create_directories(pc);
  sim::Json devices = sim::Json::array();
  for (int i = 0; i < 2; ++i) {
    const std::string file = "card" + std::to_string(i) + ".rom";
    testsupport::WriteHostFile(pc / file, OldImage());
    const std::uint32_t bar0 = 0xE0000000u - static_cast<std::uint32_t>(i) * 0x10000000u;
    devices.push_back({{"bus", 0},
                       {"dev", 2 + i},
                       {"id", "0x0010104A"},
                       {"class", "0x030000"},
                       {"command", 7},
                       {"bar0", bar0 | 8},
                       {"bar1", bar0 - 0x4000},
                       {"eeprom", {{"chip", "0x351F"}, {"image", file}}}});
  }
  std::ofstream(pc / "machine.json") << sim::Json{{"devices", devices}}.dump(2);

  // Card 0: update, upload key; the pause; card 1: update, upload key; no reboot.
  const Outcome outcome =
      RunSim({"--machine=pc", "--keys=Y  Y N", "--fault=page-fail:0x2000:2@00:03.0"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const auto faults = Faults(outcome);
  ASSERT_EQ(faults.size(), 2u) << outcome.out;
  for (const auto& fault : faults) {
    EXPECT_EQ(fault["dev"], 3);
    EXPECT_EQ(fault["offset"], 0x2000);
  }
  EXPECT_NE(outcome.out.find("Programming of card 0 complete."), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Upload of old BIOS successful."), std::string::npos);
  EXPECT_EQ(testsupport::ReadHostFile(pc / "card0.rom"), NewImage());
  EXPECT_EQ(testsupport::ReadHostFile(pc / "card1.rom"), OldImage());
}

TEST_F(VbflashSimFaultsTest, APowerLossLeavesTheImageFileAsTheEepromWas) {
  const Outcome outcome = RunSim({"--machine=pc", "--keys=Y ", "--fault=power-off:100"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err, "vbflash-sim: power lost at page 100\n");
  ASSERT_FALSE(outcome.events.empty());
  EXPECT_TRUE(outcome.events.back().value("powerLoss", false)) << outcome.events.back().dump();
  const Bytes card = testsupport::ReadHostFile(folder() / "pc" / "card0.rom");
  ASSERT_EQ(card.size(), image::kImageSize);
  Bytes expected = OldImage();
  const Bytes newImage = NewImage();
  std::copy(newImage.begin(), newImage.begin() + 100 * image::kBlockSize, expected.begin());
  EXPECT_EQ(card, expected);
  EXPECT_EQ(testsupport::ReadHostFile(folder() / kBackup), OldImage());
}

}  // namespace
