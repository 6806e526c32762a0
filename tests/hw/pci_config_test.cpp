// Configuration mechanism #1 against the simulated bus: values at every byte position, and the
// address write that precedes each data transfer.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hw/card_discovery.h"
#include "hw/pci_config.h"
#include "tests/hw/hw_machine.h"

namespace hwtest {
namespace {

TEST(PciAddressTest, PacksBusDeviceFunctionAndFormsTheConfigurationAddress) {
  struct Case {
    unsigned bus, device, function;
    hw::PciAddress address;
    std::uint32_t configAddress;
  };
  const Case cases[] = {
      {0x00, 0, 0, 0x0000, 0x80000000},
      {0x21, 3, 0, 0x2118, 0x80211800},
      {0xFF, 31, 7, 0xFFFF, 0x80FFFF00},
      {0x01, 0x23, 9, 0x0119, 0x80011900},  // device and function keep their low bits only
      {0x121, 2, 0, 0x2110, 0x80211000},    // the bus is 8 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bus << ":" << c.device << "." << c.function);
    EXPECT_EQ(hw::MakePciAddress(c.bus, c.device, c.function), c.address);
    EXPECT_EQ(hw::PciConfigAddress(c.address).value, c.configAddress);
  }
}

class PciConfigTest : public HwMachineTest {};

TEST_F(PciConfigTest, BusCountFollowsThePciBiosAnswer) {
  Build(sim::Json::array());
  constexpr std::uint32_t kPci = 0x20494350;
  struct Case {
    platform::PciBiosAnswer answer;
    int busCount;
  };
  const Case cases[] = {
      {{false, 0x00, 0x01, 0x0210, 0, kPci}, 1},
      {{false, 0x00, 0x01, 0x0210, 0x21, kPci}, 0x22},
      {{false, 0x00, 0x00, 0x0000, 0xFF, kPci}, 256},  // AL and BX are not looked at
      {{true, 0x00, 0x01, 0x0210, 3, kPci}, 0},
      {{false, 0x86, 0x01, 0x0210, 3, kPci}, 0},
      {{false, 0x00, 0x01, 0x0210, 3, 0x49435020}, 0},  // the signature the wrong way round
      {{false, 0x00, 0x01, 0x0210, 3, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "carry " << c.answer.carry << " ah " << int{c.answer.ah}
                                    << " edx " << std::hex << c.answer.edx);
    recorder().biosAnswer = c.answer;
    EXPECT_EQ(hw::PciBusCount(), c.busCount);
  }
}

// One adapter whose registers hold distinct bytes at the positions the reads reach.
class PciConfigReadTest : public HwMachineTest {
 protected:
  void SetUp() override {
    HwMachineTest::SetUp();
    sim::Json adapter = Adapter(0, 5);
    adapter["command"] = 0x0007;
    adapter["status"] = 0x0230;
    adapter["bar1"] = 0xDFFFC008u;
    adapter["agp"] = false;
    adapter["capabilities"] = sim::Json::array(
        {sim::Json::array({0x40, 0x01, 0x44}), sim::Json::array({0x44, 0x02, 0x00})});
    Build(sim::Json::array({adapter}));
  }
  static constexpr hw::ConfigAddress kCfg{0x80002800};  // 00:05.0
};

TEST_F(PciConfigReadTest, ReadsTheValueThatBeginsAtAnyByte) {
  struct Case {
    std::uint32_t offset;
    int width;  // bits of the read
    std::uint32_t value;
    std::vector<std::uint32_t> dwords;  // offsets of the dwords addressed, in order
    int dataWidth;                      // bytes of each transfer at 0CFCh
  };
  const Case cases[] = {
      {0x00, 32, 0x0010104A, {0x00}, 4},
      {0x00, 16, 0x104A, {0x00}, 2},
      {0x00, 8, 0x4A, {0x00}, 1},
      {0x01, 16, 0x1010, {0x00}, 4},
      {0x02, 16, 0x0010, {0x00}, 4},
      {0x06, 16, 0x0230, {0x04}, 4},
      {0x07, 8, 0x02, {0x04}, 4},
      {0x0A, 16, 0x0300, {0x08}, 4},  // the high half of the dword at 0x08
      {0x03, 32, 0x30000700, {0x00, 0x04}, 4},
      {0x11, 32, 0x08E00000, {0x10, 0x14}, 4},
      {0x12, 32, 0xC008E000, {0x10, 0x14}, 4},
      {0x13, 16, 0x08E0, {0x10, 0x14}, 4},
      {0x43, 16, 0x0200, {0x40, 0x44}, 4},  // top byte of 0x40 low, low byte of 0x44 high
      {0xFF, 16, 0x4A00, {0xFC, 0x00}, 4},  // never runs into the next function
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "offset 0x" << std::hex << c.offset << " width " << std::dec << c.width);
    const std::size_t from = recorder().accesses.size();
    std::uint32_t value = 0;
    if (c.width == 32)
      value = hw::ConfigRead32(kCfg + c.offset);
    if (c.width == 16)
      value = hw::ConfigRead16(kCfg + c.offset);
    if (c.width == 8)
      value = hw::ConfigRead8(kCfg + c.offset);
    EXPECT_EQ(value, c.value);
    const std::vector<Access> accesses(recorder().accesses.begin() + from,
                                       recorder().accesses.end());
    const auto transfers = ConfigTransfers(accesses);
    ASSERT_EQ(transfers.size(), c.dwords.size());
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      EXPECT_EQ(transfers[i].address, (kCfg + c.dwords[i]).value);
      EXPECT_FALSE(transfers[i].write);
      EXPECT_EQ(transfers[i].width, c.dataWidth);
    }
    EXPECT_EQ(accesses.size(), 2 * c.dwords.size()) << "only address writes and data transfers";
  }
}

TEST_F(PciConfigReadTest, WritesOneDwordAfterItsAddress) {
  hw::ConfigWrite32(kCfg + 0x04, 0x00000002);
  const auto transfers = ConfigTransfers(recorder().accesses);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].address, (kCfg + 0x04).value);
  EXPECT_TRUE(transfers[0].write);
  EXPECT_EQ(transfers[0].width, 4);

  const auto writes = Events("cfg-write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["dev"], 5);
  EXPECT_EQ(writes[0]["reg"], 0x04);
  EXPECT_EQ(writes[0]["value"], 0x00000002);
  EXPECT_EQ(hw::ConfigRead16(kCfg + 0x04), 0x0002);
}

TEST_F(PciConfigTest, WithoutAPciBiosNothingTouchesConfigurationSpace) {
  Build(sim::Json::array({Adapter(0, 1)}), {{"pciBios", false}});
  EXPECT_EQ(hw::PciBusCount(), 0);
  EXPECT_EQ(hw::FindCards(), 0);
  EXPECT_TRUE(recorder().Of(Access::kIn).empty());
  EXPECT_TRUE(recorder().Of(Access::kOut).empty());
}

}  // namespace
}  // namespace hwtest
