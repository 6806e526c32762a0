// Discovery of the supported adapters on the simulated bus: which functions count, their order,
// what is recorded, the capability walk, and that discovery only reads.
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "hw/card_discovery.h"
#include "hw/pci_config.h"
#include "tests/hw/hw_machine.h"

namespace hwtest {
namespace {

class CardDiscoveryTest : public HwMachineTest {
 protected:
  // The dword offsets that discovery addressed at one function, in order.
  std::vector<std::uint32_t> DwordsReadAt(hw::PciAddress address) {
    std::vector<std::uint32_t> dwords;
    const std::uint32_t cfg = hw::PciConfigAddress(address).value;
    for (const auto& transfer : ConfigTransfers(recorder().accesses)) {
      if ((transfer.address & ~0xFFu) == cfg)
        dwords.push_back(transfer.address & 0xFF);
    }
    return dwords;
  }
};

sim::Json Device(int bus, int dev, int fn, std::uint32_t id, std::uint32_t classCode) {
  return sim::Json{{"bus", bus}, {"dev", dev}, {"fn", fn}, {"id", id}, {"class", classCode}};
}

// Adapters of one machine each with an image and memory apertures of their own, as a machine
// folder requires: BAR0 128 MB apart, BAR1 16 KB apart below 0x80000000.
sim::Json ApartFromEachOther(sim::Json adapters) {
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    sim::Json& adapter = adapters[i];
    if (!adapter.contains("eeprom"))
      continue;
    adapter["eeprom"]["image"] = "card" + std::to_string(i) + ".rom";
    adapter["bar0"] = 0x80000008u + static_cast<std::uint32_t>(i) * 0x08000000u;
    adapter["bar1"] = 0x7FFFC000u - static_cast<std::uint32_t>(i) * 0x4000u;
  }
  return adapters;
}

TEST_F(CardDiscoveryTest, RecordsSupportedVgaAdaptersAtFunctionZeroInBusOrder) {
  sim::Json onBus1 = Adapter(1, 0, 0x0010104A);
  sim::Json late = Adapter(0, 12, 0x00BD1033);
  late["command"] = 0x0003;
  late["agp"] = false;
  sim::Json early = Adapter(0, 3, 0x00671033);
  early["status"] = 0x0000;
  early["agp"] = false;
  Build(ApartFromEachOther(sim::Json::array({
      Device(0, 0, 0, 0x71908086, 0x060000),  // host bridge
      Device(0, 1, 0, 0x71918086, 0x060400),  // AGP bridge
      onBus1, late, early,
      Device(0, 4, 0, 0x12345678, 0x030000),  // a VGA adapter of another identity
      Device(0, 6, 1, 0x0010104A, 0x030000),  // answers at function 1 only
      Device(0, 7, 0, 0x0010104A, 0x038000),  // another kind of display controller
  })));

  ASSERT_EQ(hw::FindCards(), 3);
  struct Expected {
    hw::PciAddress address;
    std::uint32_t pciId;
    std::uint32_t commandStatus;
    std::int32_t hasAgp;
  };
  const Expected expected[] = {
      {0x0018, 0x00671033, 0x00000007, 0},
      {0x0060, 0x00BD1033, 0x02300003, 0},
      {0x0100, 0x0010104A, 0x02300007, 1},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const hw::CardRecord& record = hw::GetCardRecord(i);
    EXPECT_EQ(record.pciAddress, expected[i].address);
    EXPECT_EQ(record.pciId, expected[i].pciId);
    EXPECT_EQ(record.commandStatus, expected[i].commandStatus);
    EXPECT_EQ(record.hasAgp, expected[i].hasAgp);
    const hw::ConfigAddress cfg = hw::PciConfigAddress(record.pciAddress);
    EXPECT_EQ(record.romBar, hw::ConfigRead32(cfg + 0x30));
    EXPECT_EQ(record.revision, hw::ConfigRead8(cfg + 0x08));
  }
  EXPECT_TRUE(Events("cfg-write").empty()) << "discovery changed a device";
}

TEST_F(CardDiscoveryTest, ReadsOnlyWhatEachSlotNeedsAndNeverAnotherFunction) {
  sim::Json adapter = Adapter(0, 5);
  adapter["agp"] = false;
  adapter["status"] = 0x0200;
  Build(sim::Json::array({
      Device(0, 2, 0, 0x71908086, 0x060000),
      adapter,
      Device(0, 7, 0, 0x0010104A, 0x038000),
      Device(0, 9, 1, 0x0010104A, 0x030000),
  }));
  ASSERT_EQ(hw::FindCards(), 1);

  for (const auto& transfer : ConfigTransfers(recorder().accesses)) {
    EXPECT_FALSE(transfer.write);
    EXPECT_EQ(transfer.address & 0x700, 0u) << "function " << ((transfer.address >> 8) & 7);
  }
  // An empty slot is left after its identification; another class after its class word.
  EXPECT_EQ(DwordsReadAt(hw::MakePciAddress(0, 9, 0)), std::vector<std::uint32_t>{0x00});
  EXPECT_EQ(DwordsReadAt(hw::MakePciAddress(0, 3, 0)), std::vector<std::uint32_t>{0x00});
  EXPECT_EQ(DwordsReadAt(hw::MakePciAddress(0, 2, 0)), (std::vector<std::uint32_t>{0x00, 0x08}));
  EXPECT_EQ(DwordsReadAt(hw::MakePciAddress(0, 7, 0)), (std::vector<std::uint32_t>{0x00, 0x08}));
  // An adapter: identity, class, command and status, ROM BAR, revision, then the capability
  // walk's status word.
  EXPECT_EQ(DwordsReadAt(hw::MakePciAddress(0, 5, 0)),
            (std::vector<std::uint32_t>{0x00, 0x08, 0x04, 0x30, 0x08, 0x04}));
}

TEST_F(CardDiscoveryTest, FindsAnAdapterOnAHighBus) {
  Build(sim::Json::array({Adapter(0x21, 3)}));
  ASSERT_EQ(hw::FindCards(), 1);
  EXPECT_EQ(hw::GetCardRecord(0).pciAddress, 0x2118);
  EXPECT_EQ(DwordsReadAt(0x2118).front(), 0x00u);
}

TEST_F(CardDiscoveryTest, CountsOnlyAdaptersThatHadIoMemoryAndBusMasterOn) {
  struct Case {
    std::uint16_t command;
    std::uint16_t status;
    int enabled;
  };
  const Case cases[] = {
      {0x0007, 0x0230, 1}, {0x0147, 0x0010, 1}, {0x0006, 0x0230, 0},
      {0x0003, 0x0290, 0}, {0x0000, 0x0000, 0},
  };
  sim::Json devices = sim::Json::array();
  for (int i = 0; i < 5; ++i) {
    sim::Json adapter = Adapter(0, i + 1);
    adapter["command"] = cases[i].command;
    adapter["status"] = cases[i].status;
    devices.push_back(adapter);
  }
  Build(ApartFromEachOther(devices));
  ASSERT_EQ(hw::FindCards(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << cases[i].command);
    EXPECT_EQ(hw::GetCardRecord(i).commandStatus & 0xFFFF, cases[i].command);
    EXPECT_EQ(hw::CardWasEnabled(i), cases[i].enabled);
  }
}

TEST_F(CardDiscoveryTest, StopsRecordingWhenTheTableIsFull) {
  sim::Json devices = sim::Json::array();
  for (int i = 0; i < hw::kCardTableSize + 2; ++i) {
    sim::Json adapter = Adapter(i / 32, i % 32);
    adapter.erase("eeprom");
    // Too many for 128 MB apertures each in 4 GB: left unplaced, as before a BIOS assigns them.
    adapter.erase("bar0");
    adapter.erase("bar1");
    devices.push_back(adapter);
  }
  Build(devices);
  ASSERT_EQ(hw::FindCards(), hw::kCardTableSize);
  EXPECT_EQ(hw::GetCardRecord(hw::kCardTableSize - 1).pciAddress,
            hw::MakePciAddress((hw::kCardTableSize - 1) / 32, (hw::kCardTableSize - 1) % 32, 0));
}

struct WalkCase {
  const char* name;
  std::uint16_t status;
  sim::Json capabilities;  // [offset, id, next] entries; the first is where 0x34 points
  int hasAgp;
  std::vector<std::uint32_t> entries;  // capability offsets read, in order
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const WalkCase& c, std::ostream* out) {
  *out << c.name;
}

class CapabilityWalkTest : public CardDiscoveryTest,
                           public testing::WithParamInterface<WalkCase> {};

TEST_P(CapabilityWalkTest, FindsTheAgpEntry) {
  const WalkCase& c = GetParam();
  sim::Json adapter = Adapter(0, 1);
  adapter["agp"] = false;
  adapter["status"] = c.status;
  adapter["capabilities"] = c.capabilities;
  Build(sim::Json::array({adapter}));

  const hw::ConfigAddress cfg = hw::PciConfigAddress(hw::MakePciAddress(0, 1, 0));
  EXPECT_EQ(hw::HasAgpCapability(cfg), c.hasAgp);

  std::vector<std::uint32_t> dwords;
  for (const auto& transfer : ConfigTransfers(recorder().accesses)) {
    dwords.push_back(transfer.address - cfg.value);
  }
  ASSERT_FALSE(dwords.empty());
  EXPECT_EQ(dwords[0], 0x04u) << "the status register comes first";
  if (c.entries.empty()) {
    EXPECT_EQ(dwords.size(), 1u) << "with no capability list, 0x34 is not read";
    return;
  }
  ASSERT_GE(dwords.size(), 2u);
  EXPECT_EQ(dwords[1], 0x34u);
  std::vector<std::uint32_t> expectedDwords;
  for (std::uint32_t entry : c.entries) {
    expectedDwords.push_back(entry & ~3u);
    if ((entry & 3) == 3)
      expectedDwords.push_back((entry + 4) & 0xFC);
  }
  EXPECT_EQ(std::vector<std::uint32_t>(dwords.begin() + 2, dwords.end()), expectedDwords);
}

sim::Json Entries(std::initializer_list<std::initializer_list<int>> entries) {
  sim::Json list = sim::Json::array();
  for (const auto& entry : entries)
    list.push_back(sim::Json(entry));
  return list;
}

std::vector<std::uint32_t> Cycle(int steps) {
  std::vector<std::uint32_t> entries;
  for (int i = 0; i < steps; ++i)
    entries.push_back(i % 2 == 0 ? 0x50 : 0x60);
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CapabilityWalkTest,
    testing::Values(WalkCase{"StatusBitClear", 0x0200, Entries({{0x50, 0x02, 0x00}}), 0, {}},
                    WalkCase{"FirstEntry", 0x0010, Entries({{0x50, 0x02, 0x00}}), 1, {0x50}},
                    WalkCase{"SecondEntry",
                             0x0010,
                             Entries({{0x50, 0x01, 0x60}, {0x60, 0x02, 0x00}}),
                             1,
                             {0x50, 0x60}},
                    WalkCase{"EndsInZero",
                             0x0010,
                             Entries({{0x50, 0x01, 0x60}, {0x60, 0x05, 0x00}}),
                             0,
                             {0x50, 0x60}},
                    WalkCase{"EndsInFF", 0x0010, Entries({{0x50, 0x01, 0xFF}}), 0, {0x50}},
                    WalkCase{"UnalignedEntry",
                             0x0010,
                             Entries({{0x50, 0x01, 0x63}, {0x63, 0x02, 0x00}}),
                             1,
                             {0x50, 0x63}},
                    WalkCase{"Cycle", 0x0010, Entries({{0x50, 0x01, 0x60}, {0x60, 0x05, 0x50}}), 0,
                             Cycle(48)}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
