// The VGA's sequencer and its vertical retrace on the virtual clock.
#include <gtest/gtest.h>

#include "tests/platform/sim/hardware_fixture.h"

namespace {

using sim::Json;
using simtest::HardwareFixture;

// Drives the simulated VGA through its I/O ports and checks the logging of the screen-off bit and
// the timing of the retrace bit. CountRetraces polls port 0x3DA until the virtual clock has moved
// on by a second, so it ends only because reading the port advances that clock.
// VerticalRetraceFollowsTheFrame builds a new machine for each configuration and compares the
// returned counts and pulse lengths with the frame rate.
TEST(Vga, ScreenOffBitOfTheClockingModeRegisterIsLoggedOnChange) {
  HardwareFixture machine(Json::object());
  machine.Out(0x3C4, 0x01, 1);
  const std::uint32_t mode = machine.In(0x3C5, 1);
  EXPECT_EQ(mode, 0x00u);
  EXPECT_EQ(machine.In(0x3C4, 1), 0x01u);
  machine.Out(0x3C5, mode | 0x20, 1);
  machine.Out(0x3C5, mode | 0x21, 1);  // still off: no event
  EXPECT_FALSE(machine.hardware.vga().ScreenOn());
  machine.Out(0x3C4, 0x02, 1);
  machine.Out(0x3C5, 0x00, 1);                  // another register: no event
  machine.Out(0x3C4, 0x0001 | (0x01 << 8), 2);  // index and data in one word: on again
  EXPECT_EQ(machine.In(0x3C5, 1), 0x01u);
  EXPECT_TRUE(machine.hardware.vga().ScreenOn());
  const auto screen = machine.events.OfKind("screen");
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_EQ(screen[0]["on"], false);
  EXPECT_EQ(screen[1]["on"], true);
}

// Samples input status 1 every microsecond for one virtual second.
struct RetraceCount {
  int pulses = 0;
  std::uint64_t longestNs = 0;
  // Starts at the maximum so that the first finished pulse replaces it; with none finished it
  // stays there.
  std::uint64_t shortestNs = ~0ull;
};

RetraceCount CountRetraces(HardwareFixture& machine) {
  RetraceCount count;
  bool inRetrace = false;
  std::uint64_t since = 0;
  const std::uint64_t end = machine.clock.Now() + 1000 * sim::kNsPerMs;
  while (machine.clock.Now() < end) {
    const bool now = (machine.In(0x3DA, 1) & 0x08) != 0;
    if (now && !inRetrace) {
      since = machine.clock.Now();
      ++count.pulses;
    }
    // A pulse is counted where it rises but measured where it falls, so a stuck bit gives one
    // pulse and no length.
    if (!now && inRetrace) {
      count.longestNs = std::max(count.longestNs, machine.clock.Now() - since);
      count.shortestNs = std::min(count.shortestNs, machine.clock.Now() - since);
    }
    inRetrace = now;
  }
  return count;
}

TEST(Vga, VerticalRetraceFollowsTheFrame) {
  struct Case {
    Json vga;
    int pulses;
  };
  const Case cases[] = {{Json::object(), 70},
                        {{{"refreshHz", 60}}, 60},
                        {{{"retrace", "none"}}, 0},
                        {{{"retrace", "stuck"}}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vga.dump());
    HardwareFixture machine(Json{{"vga", c.vga}});
    const RetraceCount count = CountRetraces(machine);
    EXPECT_NEAR(count.pulses, c.pulses, 1);
    // Skips "none" and "stuck", which finish no pulse; a count of 0 would also divide by zero
    // below.
    if (c.pulses > 1) {
      // Two of the frame's 449 lines: some 64 us at 70 Hz.
      const std::uint64_t pulseNs = 2 * (1'000'000'000 / c.pulses) / 449;
      // At 70 Hz pulseNs is 2 * 14285714 / 449 = 63633; the 2000 ns of slack absorbs the
      // microsecond sampling at both edges.
      EXPECT_NEAR(static_cast<double>(count.longestNs), static_cast<double>(pulseNs), 2000.0);
      EXPECT_NEAR(static_cast<double>(count.shortestNs), static_cast<double>(pulseNs), 2000.0);
    }
  }
}

}  // namespace
