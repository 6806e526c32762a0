// Physical mappings: the addresses handed out, refusals, releases and routing.
#include <gtest/gtest.h>

#include <set>

#include "tests/platform/sim/hardware_fixture.h"

namespace {

using sim::Json;
using simtest::AdapterMachine;
using simtest::HardwareFixture;

TEST(PhysicalSpace, MappingsAreDistinctNonZeroAndKeepThePageOffset) {
  HardwareFixture machine(Json::object());
  struct Case {
    std::uint32_t physical, size;
  };
  // The repeated range must get a second mapping of its own. 0xFFFFF000 with size 0x1000 ends
  // exactly at 4 GB and is still allowed, and 0x000A0123 starts in the middle of a page.
  const Case cases[] = {{0xE3FC0000, 0x20000}, {0xDFFFC000, 0x2000}, {0xE3FC0000, 0x20000},
                        {0x000A0123, 1},       {0xFFFFF000, 0x1000}, {0x00000000, 0x10}};
  std::set<platform::LinearAddress> seen;
  platform::LinearAddress previousEnd = 0;
  for (const Case& c : cases) {
    const auto linear = machine.hardware.MapPhysical(c.physical, c.size);
    ASSERT_NE(linear, platform::kNoMapping);
    EXPECT_EQ(linear % 0x1000, c.physical % 0x1000);
    EXPECT_GE(linear, sim::kFirstLinearAddress);
    // This relies on linear addresses being handed out in rising order. previousEnd is the first
    // address past the last mapping, so being greater also leaves a gap between the two.
    EXPECT_GT(linear, previousEnd);  // no two mappings overlap, even of one range
    previousEnd = linear + c.size;
    EXPECT_TRUE(seen.insert(linear).second);
  }
  const auto maps = machine.events.OfKind("map");
  ASSERT_EQ(maps.size(), std::size(cases));
  EXPECT_EQ(maps[0]["physical"], 0xE3FC0000u);
  EXPECT_EQ(maps[0]["size"], 0x20000u);
  EXPECT_EQ(maps[0]["ok"], true);
}

TEST(PhysicalSpace, RefusedRangesAndImpossibleRangesAreNotMapped) {
  // Each entry is a start and a size, here 0xDFFFC000-0xDFFFFFFF. Json::array is spelled out
  // because nested braces whose first element is a string would become an object.
  Json description = {{"refuseMappings", Json::array({Json::array({"0xDFFFC000", "0x4000"})})}};
  HardwareFixture machine(description);
  // Only one byte is refused, so a mapping from 0xE3FC0000 fails while one that starts a byte
  // later succeeds.
  machine.hardware.physical().RefuseMapping(0xE3FC0000, 1);
  struct Case {
    std::uint32_t physical, size;
    bool ok;
  };
  // 0xDFFF0000 plus 0xC001 takes in the byte at 0xDFFFC000 and is refused; one byte less ends at
  // 0xDFFFBFFF and is mapped.
  const Case cases[] = {
      {0xDFFFC000, 0x2000, false},   // inside a range refused by the description
      {0xDFFF0000, 0xC001, false},   // overlapping its first byte
      {0xDFFF0000, 0xC000, true},    // ending just before it
      {0xE0000000, 0x1000, true},    // starting just after it
      {0xE3FC0000, 0x20000, false},  // refused in-process
      {0xE3FC0001, 0x20000, true},  {0x10000000, 0, false},  // empty
      {0xFFFFF000, 0x2000, false},                           // past 4 GB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + "+" + std::to_string(c.size));
    const auto linear = machine.hardware.MapPhysical(c.physical, c.size);
    EXPECT_EQ(linear != platform::kNoMapping, c.ok);
    EXPECT_EQ(machine.events.OfKind("map").back()["ok"], c.ok);
  }
}

TEST(PhysicalSpace, AccessesGoToWhateverDecodesTheAddressNow) {
  HardwareFixture machine(AdapterMachine());
  const auto regs = machine.hardware.MapPhysical(0xDFFFC000, 0x2000);
  // Mapping succeeds although no device decodes this address yet; what a mapping reaches is
  // decided at each access.
  const auto nothing = machine.hardware.MapPhysical(0x40000000, 0x1000);
  EXPECT_EQ(machine.Load(nothing, 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine.Load(nothing, 2), 0xFFFFu);
  EXPECT_EQ(machine.Load(nothing, 1), 0xFFu);
  machine.Store(nothing, 0, 4);  // vanishes
  EXPECT_EQ(machine.Load(nothing, 4), 0xFFFFFFFFu);
  machine.Store(regs + 0x100, 0xA5A5A5A5, 4);
  EXPECT_EQ(machine.Load(regs + 0x100, 4), 0xA5A5A5A5u);
  EXPECT_EQ(machine.Load(regs + 0x101, 1), 0xA5u);
  // The register block moves: the old mapping now reaches nothing.
  machine.ConfigWrite(1, 0, 0, 0x14, 0x40000000);
  EXPECT_EQ(machine.Load(regs + 0x100, 4), 0xFFFFFFFFu);
  // The second mapping, made before anything was there, now reaches the moved register at
  // 0x40000100 and finds the value stored through the first one.
  EXPECT_EQ(machine.Load(nothing + 0x100, 4), 0xA5A5A5A5u);
}

TEST(PhysicalSpace, ReleasedMappingsReachNothing) {
  HardwareFixture machine(AdapterMachine());
  const auto regs = machine.hardware.MapPhysical(0xDFFFC000, 0x2000);
  EXPECT_EQ(machine.Load(regs, 4), 1u);
  // A mapping is released only by the exact address that MapPhysical returned. The failed attempt
  // leaves it in place, as the next release shows.
  EXPECT_EQ(machine.hardware.UnmapPhysical(regs + 4), sim::kInvalidLinearAddress);
  EXPECT_EQ(machine.hardware.UnmapPhysical(regs), 0);
  EXPECT_EQ(machine.hardware.UnmapPhysical(regs), sim::kInvalidLinearAddress);
  EXPECT_EQ(machine.Load(regs, 4), 0xFFFFFFFFu);
  machine.Store(regs, 0, 4);
  // The store of 0 through the released address did not reach the adapter's first register, or the
  // adapter's state would show it.
  EXPECT_TRUE(machine.hardware.adapter(0).Running());
  EXPECT_EQ(machine.Load(regs + 0x2000, 1), 0xFFu);  // past the end of a mapping
  // The three are the load and the store after the release and the load past the end.
  EXPECT_EQ(machine.hardware.physical().StrayAccesses(), 3u);
  const auto unmaps = machine.events.OfKind("unmap");
  ASSERT_EQ(unmaps.size(), 3u);
  EXPECT_EQ(unmaps[1]["ok"], true);
  EXPECT_EQ(unmaps[2]["ok"], false);
  EXPECT_EQ(machine.events.OfKind("stray-access").size(), 3u);
}

}  // namespace
