// How a run on the simulated PC ends: one exit event, the last of the run, that tells whether
// the program returned or the machine was reset under it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/sim_test.h"

namespace {

struct Ending {
  const char* label;
  std::vector<std::string> arguments;
  const char* keys;
  bool reset;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.label;
}

class MachineTest : public testsupport::SimTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(MachineTest, EachRunEndsWithOneExitEventThatTellsHowItEnded) {
  const Ending& c = GetParam();
  options().machineFolder.clear();  // the default machine, in memory
  options().keys.script = c.keys;
  EXPECT_EQ(Run(c.arguments), 0);
  const auto& events = machine().events().Events();
  ASSERT_FALSE(events.empty());
  const auto& last = events.back();
  EXPECT_EQ(last["ev"], "exit") << last.dump();
  EXPECT_EQ(machine().events().OfKind("exit").size(), 1u);
  EXPECT_EQ(last["status"], 0);
  EXPECT_EQ(last.value("reset", false), c.reset);
  EXPECT_FALSE(last.value("powerLoss", false));
}

INSTANTIATE_TEST_SUITE_P(Endings, MachineTest,
                         ::testing::Values(Ending{"usage", {"-?"}, "", false},
                                           Ending{"information", {"-i"}, "k", false},
                                           // Programmed and rebooted: the reset ends the run inside
                                           // the keyboard controller.
                                           Ending{"reboot", {}, "Y Y", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
