// Whole runs of the information job over one and two adapters: the mode line, and what the run
// writes to configuration space, in order, for each adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/default_card_image.h"
#include "tests/support/sim_test.h"

namespace {

// Runs the program with -i on simulated machines built from Slot lists and compares its
// configuration-space writes with a computed sequence. Describe turns the slots into machine.json,
// ConfigWrites pulls the writes out of the event log, and ExpectedFor gives the three writes due
// for each slot. The description and the card images must be on disk before the machine is built.
struct Slot {
  int bus;
  int dev;
  std::uint32_t bar0;
  std::uint32_t command;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Image names follow a slot's position in the description, not its bus, and the test must create
// files under the same names. BAR1 lies 0x4000 below BAR0, so 0xE0000000 gives 0xDFFFC000.
sim::Json Describe(const std::vector<Slot>& slots) {
  sim::Json devices = sim::Json::array();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    devices.push_back(
        {{"bus", slot.bus},
         {"dev", slot.dev},
         {"fn", 0},
         {"id", "0x0010104A"},
         {"class", "0x030000"},
         {"command", Hex(slot.command)},
         {"status", "0x0290"},
         {"bar0", Hex(slot.bar0 | 0x8)},
         {"bar1", Hex(slot.bar0 - 0x4000)},
         {"agp", true},
         {"eeprom", {{"chip", "0x351F"}, {"image", "card" + std::to_string(i) + ".rom"}}}});
  }
  return {{"windows", false}, {"pciBios", true}, {"devices", devices}};
}

struct ConfigWrite {
  int bus;
  int dev;
  int reg;
  std::uint32_t value;
  // Lets whole vectors be compared, so a missing, extra or reordered write fails the test.
  bool operator==(const ConfigWrite&) const = default;
};

std::vector<ConfigWrite> ConfigWrites(sim::Machine& pc) {
  std::vector<ConfigWrite> writes;
  for (const auto& event : pc.events().OfKind("cfg-write")) {
    writes.push_back({event["bus"].get<int>(), event["dev"].get<int>(), event["reg"].get<int>(),
                      event["value"].get<std::uint32_t>()});
  }
  return writes;
}

// Map: the ROM BAR 0x03FC0000 above BAR0's base, decode on. Open: memory decoding added to the
// command word found at discovery. Close: that word written back as it was.
std::vector<ConfigWrite> ExpectedFor(const Slot& slot) {
  // The dword at 0x04 holds status above command: command 0x0007 gives 0x02900007, where adding
  // 0x2 changes nothing, while 0x0000 gives 0x02900000 and opens as 0x02900002.
  const std::uint32_t commandStatus = 0x02900000u | slot.command;
  // For BAR0 0xE0000000 this is 0xE3FC0001, the final 1 being the ROM's decode enable.
  return {{slot.bus, slot.dev, 0x30, (slot.bar0 & 0xFFFF0000u) + 0x03FC0000u + 1},
          {slot.bus, slot.dev, 0x04, commandStatus | 0x2},
          {slot.bus, slot.dev, 0x04, commandStatus}};
}

TEST(CardLoopConfigWrites, EachAdapterIsMappedOpenedAndClosedInTableOrder) {
  const struct {
    const char* label;
    std::vector<Slot> slots;
    // The same slots in the order the run should visit them, kept apart from the description's
    // order so that the second case can tell the two apart.
    std::vector<Slot> tableOrder;
    const char* modeLine;
  } cases[] = {
      {"one adapter",
       {{1, 0, 0xE0000000, 0x0007}},
       {{1, 0, 0xE0000000, 0x0007}},
       "Single-card information mode\n\n"},
      {"two adapters, bus 0 first whatever the description's order",
       {{1, 0, 0xE0000000, 0x0007}, {0, 3, 0xD0000000, 0x0000}},
       {{0, 3, 0xD0000000, 0x0000}, {1, 0, 0xE0000000, 0x0007}},
       "Multi-card information mode\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::TempFolder dos;
    testsupport::TempFolder machineFolder;
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // machine reads it.
    std::ofstream(machineFolder.path() / "machine.json") << Describe(c.slots).dump(2);
    const std::uint8_t* older = sim::DefaultCardImage();
    // Stops here on null, since the pointer is used as the start of a 131072-byte range below.
    ASSERT_NE(older, nullptr);
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      testsupport::WriteHostFile(machineFolder.path() / ("card" + std::to_string(i) + ".rom"),
                                 std::vector<std::uint8_t>(older, older + 131072));
    }
    sim::MachineOptions options;
    options.currentFolder = dos.path();
    options.machineFolder = machineFolder.path();
    options.keys.script = "kk";
    sim::Machine pc(options);
    EXPECT_EQ(pc.Run({"-i"}), 0);

    EXPECT_NE(pc.screen().Transcript().find(c.modeLine), std::string::npos);
    std::vector<ConfigWrite> expected;
    // Joins each adapter's three writes in table order, so the writes of two adapters may not
    // interleave.
    for (const Slot& slot : c.tableOrder) {
      for (const ConfigWrite& write : ExpectedFor(slot))
        expected.push_back(write);
    }
    EXPECT_EQ(ConfigWrites(pc), expected);
  }
}

}  // namespace
