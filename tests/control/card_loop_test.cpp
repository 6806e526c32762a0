// The loop over the cards and the run summary, on simulated PCs with several adapters whose
// outcomes are known in advance: an EEPROM of no supported type, a window the host refuses to
// map, adapters enabled or not at discovery; and each card's outcome as the loop keeps it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/run_sequence.h"
#include "tests/support/program_texts.h"
#include "tests/support/sim_test.h"

namespace {

const std::string kBanner = std::string(testsupport::kBanner) + "\n\n";
const std::string kNotExpected =
    "\nEEPROM is not of expected type and cannot be accessed by this utility.\n";
const std::string kCannotMap = "\nCan't map on-chip BIOS to addressable range.\n";
const std::string kPause = "\nHit any key to continue ... \n\n";
const std::string kSupport = testsupport::kSupportLine;
const std::string kHitToExit = "\nHit any key to exit ...\n ";
const std::string kRebootNo =
    "Changes will take effect after reboot.\n\nDo you wish to reboot now? (Y/[N]): N\n\n";

enum class Outcome { kNoSupportedEeprom, kWindowRefused };

struct Card {
  Outcome outcome;
  bool enabled;
};

// One supported adapter per card on bus 0, each with its own apertures.
sim::Json Describe(const std::vector<Card>& cards) {
  sim::Json devices = sim::Json::array();
  sim::Json refused = sim::Json::array();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::uint32_t base = 0xE0000000u - static_cast<std::uint32_t>(i) * 0x10000000u;
    char bar0[16];
    char bar1[16];
    std::snprintf(bar0, sizeof bar0, "0x%08X", base | 0x8u);
    std::snprintf(bar1, sizeof bar1, "0x%08X", base - 0x4000u);
    devices.push_back(
        {{"bus", 0},
         {"dev", 3 + i},
         {"fn", 0},
         {"id", "0x0010104A"},
         {"class", "0x030000"},
         {"command", cards[i].enabled ? "0x0007" : "0x0000"},
         {"bar0", bar0},
         {"bar1", bar1},
         {"eeprom",
          {{"chip", cards[i].outcome == Outcome::kNoSupportedEeprom ? "none" : "0x351F"}}}});
    // The EEPROM window lies 0x03FC0000 above BAR0's base.
    if (cards[i].outcome == Outcome::kWindowRefused)
      refused.push_back({base + 0x03FC0000u, 131072});
  }
  return {{"windows", false}, {"pciBios", true}, {"refuseMappings", refused}, {"devices", devices}};
}

TEST(CardLoop, EachCardIsReportedAtOnceAndOnlyEnabledCardsCount) {
  const struct {
    const char* label;
    std::vector<Card> cards;
    std::vector<std::string> arguments;
    std::string keys;
    std::string screen;
  } cases[] = {
      {"a failure with F ends the loop after the pause",
       {{Outcome::kNoSupportedEeprom, true}, {Outcome::kWindowRefused, true}},
       {"-i"},
       "kk",
       kBanner + "Multi-card information mode\n\n" + kNotExpected + kPause + kSupport + kHitToExit},
      {"failures without F let the loop go on",
       {{Outcome::kWindowRefused, true},
        {Outcome::kWindowRefused, true},
        {Outcome::kWindowRefused, true}},
       {},
       "kkk",
       kBanner + "Multi-card programming mode\n\n" + kCannotMap + kPause + kCannotMap + kPause +
           kCannotMap + kSupport + kHitToExit},
      {"cards not enabled at discovery are shown but ask for no support",
       {{Outcome::kWindowRefused, false}, {Outcome::kWindowRefused, false}},
       {},
       "kn",
       kBanner + "Multi-card programming mode\n\n" + kCannotMap + kPause + kCannotMap + kRebootNo},
      {"a card not enabled ends the loop all the same",
       {{Outcome::kNoSupportedEeprom, false}, {Outcome::kWindowRefused, true}},
       {"-x", "-q"},
       "kk",
       kBanner + "Multi-card information mode\n\nError FE0011. " + kPause + kHitToExit},
      {"a compare run shows programming, a single card no pause",
       {{Outcome::kWindowRefused, true}},
       {"-c"},
       "k",
       kBanner + "Single-card programming mode\n\n" + kCannotMap + kSupport + kHitToExit},
      {"non-interactive with a clean summary: no pause, no question",
       {{Outcome::kWindowRefused, false}, {Outcome::kWindowRefused, false}},
       {"-n"},
       "",
       kBanner + "Multi-card programming mode\n\n" + kCannotMap + kCannotMap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::TempFolder dos;
    testsupport::TempFolder machineFolder;
    std::ofstream(machineFolder.path() / "machine.json") << Describe(c.cards).dump(2);
    sim::MachineOptions options;
    options.currentFolder = dos.path();
    options.machineFolder = machineFolder.path();
    options.keys.script = c.keys;
    sim::Machine pc(options);
    EXPECT_EQ(pc.Run(c.arguments), 0);
    EXPECT_EQ(pc.screen().Transcript(), c.screen);
    EXPECT_TRUE(pc.events().OfKind("reset").empty());
  }
}

// What the loop keeps of each card for a host that tells it card by card: a card after an F
// failure is not treated, and a failure mended by the old BIOS says so beside its status.
TEST(CardLoop, EachCardsOutcomeIsKeptCardByCard) {
  testsupport::TempFolder dos;
  testsupport::TempFolder machineFolder;
  std::ofstream(machineFolder.path() / "machine.json")
      << Describe({{Outcome::kNoSupportedEeprom, true}, {Outcome::kWindowRefused, true}}).dump(2);
  sim::MachineOptions options;
  options.currentFolder = dos.path();
  options.machineFolder = machineFolder.path();
  options.keys.script = "kk";
  sim::Machine pc(options);
  EXPECT_EQ(pc.Run({"-i"}), 0);
  EXPECT_TRUE(control::cardOutcomes[0].treated);
  EXPECT_EQ(control::cardOutcomes[0].status, 0x00050011u);
  EXPECT_FALSE(control::cardOutcomes[1].treated);

  sim::MachineOptions mended;
  mended.currentFolder = dos.path();
  mended.keys.script = "\r \r";
  mended.faults = {"page-fail:0x4000:2"};
  sim::Machine defaultPc(mended);
  EXPECT_EQ(defaultPc.Run({}), 0);
  EXPECT_TRUE(control::cardOutcomes[0].treated);
  EXPECT_EQ(control::cardOutcomes[0].status, 0x00050012u);  // without the critical bit
  EXPECT_TRUE(control::cardOutcomes[0].oldBiosRestored);
  EXPECT_FALSE(control::cardOutcomes[1].treated);  // a new run starts from none
}

// A choice of cards that leaves none of the table (a function the table does not hold, a card
// on a bus beyond the last) is a run that found none: no mode line, no "Multi-card" run over
// nothing, no reboot offered for it.
bool NoCardChosen(hw::PciAddress) {
  return false;
}

TEST(CardLoop, AChoiceThatLeavesNoCardEndsAsARunWithoutCards) {
  testsupport::TempFolder dos;
  testsupport::TempFolder machineFolder;
  std::ofstream(machineFolder.path() / "machine.json")
      << Describe({{Outcome::kWindowRefused, true}}).dump(2);
  sim::MachineOptions options;
  options.currentFolder = dos.path();
  options.machineFolder = machineFolder.path();
  options.keys.script = "k";
  sim::Machine pc(options);
  control::InstallCardFilter(NoCardChosen);
  EXPECT_EQ(pc.Run({}), 0);
  control::InstallCardFilter(nullptr);
  const std::string screen = pc.screen().Transcript();
  EXPECT_EQ(control::runSummary, ui::kNoDevices);
  EXPECT_EQ(screen.find("mode"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("reboot"), std::string::npos) << screen;
}

}  // namespace
