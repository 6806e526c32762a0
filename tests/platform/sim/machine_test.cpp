// The simulated PC as the program's platform: how a run on it ends (one exit event, the last
// of the run, that tells whether the program returned or the machine was reset under it), what
// each call costs on the virtual clock, and where the port calls go.
#include <gtest/gtest.h>

#include <functional>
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

class MachinePlatformTest : public testsupport::SimTest {};

// The flash models time their operations on this clock, so a poll loop's speed in virtual time
// rests on what each call costs.
TEST_F(MachinePlatformTest, EachPlatformCallCostsItsVirtualTime) {
  sim::Machine& pc = machine();
  const platform::LinearAddress rom = pc.MapPhysical(0x000C0000, 0x1000);
  ASSERT_NE(rom, platform::kNoMapping);
  const struct {
    const char* call;
    std::function<void()> make;
    std::uint64_t costNs;
  } cases[] = {
      {"In8", [&] { pc.In8(0x3DA); }, sim::kPortAccessNs},
      {"Out32", [&] { pc.Out32(0xCF8, 0x80000000); }, sim::kPortAccessNs},
      {"Load8", [&] { pc.Load8(rom); }, sim::kMemoryAccessNs},
      {"Store32", [&] { pc.Store32(rom, 0); }, sim::kMemoryAccessNs},
      {"ReadBiosByte", [&] { pc.ReadBiosByte(0x417); }, sim::kServiceCallNs},
      {"WindowsInstallCheck", [&] { pc.WindowsInstallCheck(); }, sim::kServiceCallNs},
      {"DelayMs(0)", [&] { pc.DelayMs(0); }, sim::kServiceCallNs},
      {"DelayMs(3)", [&] { pc.DelayMs(3); }, sim::kServiceCallNs + 3 * sim::kNsPerMs},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = pc.clock().Now();
    c.make();
    EXPECT_EQ(pc.clock().Now() - before, c.costNs) << c.call;
  }
  pc.DelayMs(2);
  const std::uint64_t microseconds = pc.MonotonicMicroseconds();
  EXPECT_EQ(microseconds, pc.clock().Now() / sim::kNsPerUs);  // the clock, its own cost included
}

TEST_F(MachinePlatformTest, PortCallsReachTheirDevicesAndAPortNothingDecodesFloatsHigh) {
  sim::Machine& pc = machine();
  EXPECT_EQ(pc.In8(0x64), 0x14);  // keyboard controller status: self-test passed
  pc.Out32(0xCF8, 0x80010000);    // the default machine's adapter at 01:00.0
  EXPECT_EQ(pc.In32(0xCF8), 0x80010000u);
  EXPECT_EQ(pc.In16(0xCFC), pc.hardware().adapter(0).ReadConfig32(0) & 0xFFFF);
  const std::size_t events = pc.events().Events().size();
  for (std::uint16_t port : {0x0080, 0x03C0, 0x0CF7, 0x0D00}) {
    EXPECT_EQ(pc.In8(port), 0xFF) << std::hex << port;
    EXPECT_EQ(pc.In16(port), 0xFFFF) << std::hex << port;
    EXPECT_EQ(pc.In32(port), 0xFFFFFFFFu) << std::hex << port;
    pc.Out8(port, 0);
    pc.Out32(port, 0);
  }
  EXPECT_EQ(pc.events().Events().size(), events);  // nothing heard the writes
}

TEST_F(MachinePlatformTest, TheWindowsCheckAnswersEnhancedModeOnlyWhenAsked) {
  EXPECT_EQ(machine().WindowsInstallCheck(), 0x00);
  sim::MachineOptions options = this->options();
  options.windows = true;
  sim::Machine inWindows(options);
  EXPECT_EQ(inWindows.WindowsInstallCheck(), 0x04);  // AL: version 4, enhanced mode
}

}  // namespace
