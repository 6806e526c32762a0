// Placing, mapping, opening and closing the adapter's windows on the simulated PC.
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hw/card_discovery.h"
#include "hw/flash_access.h"
#include "hw/pci_config.h"
#include "hw/rom_window.h"
#include "tests/hw/hw_machine.h"

namespace hwtest {
namespace {

using RegisterWrites = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class RomWindowTest : public HwMachineTest {
 protected:
  // An EEPROM image that starts with the expansion-ROM signature and then counts.
  void WriteImage() {
    std::vector<std::uint8_t> image(0x20000);
    for (std::size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>(i * 7);
    image[0] = 0x55;
    image[1] = 0xAA;
    std::filesystem::create_directories(folder() / "machine");
    testsupport::WriteHostFile(folder() / "machine" / "card.rom", image);
  }

  RegisterWrites ConfigWrites() {
    RegisterWrites writes;
    for (const auto& event : Events("cfg-write")) {
      writes.emplace_back(event["reg"].get<std::uint32_t>(), event["value"].get<std::uint32_t>());
    }
    return writes;
  }

  hw::ConfigAddress Cfg() { return hw::PciConfigAddress(hw::GetCardRecord(0).pciAddress); }
};

struct PlacementCase {
  const char* name;
  std::uint32_t bar0;
  std::uint32_t bar0Size;
  std::uint32_t romBar;
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class EepromPlacementTest : public RomWindowTest,
                            public testing::WithParamInterface<PlacementCase> {};

TEST_P(EepromPlacementTest, PlacesTheWindowAboveTheFirstAperture) {
  const PlacementCase& c = GetParam();
  sim::Json adapter = Adapter(0, 2);
  adapter["bar0"] = c.bar0;
  adapter["bar0Size"] = c.bar0Size;
  Build(sim::Json::array({adapter}));
  ASSERT_EQ(hw::FindCards(), 1);
  ASSERT_EQ(hw::ConfigRead32(Cfg() + 0x10), c.bar0) << "the machine does not hold this BAR0";
  const std::size_t from = recorder().accesses.size();

  EXPECT_EQ(hw::MapRomWindow(0), 0);
  EXPECT_NE(hw::romWindow.rom, platform::kNoMapping);
  EXPECT_EQ(ConfigWrites(), (RegisterWrites{{0x30, c.romBar}}));
  EXPECT_EQ(hw::ConfigRead32(Cfg() + 0x30), c.romBar);
  const auto maps = recorder().Of(Access::kMap, from);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, c.romBar & ~1u);
  EXPECT_EQ(maps[0].value, 0x20000u);
}

INSTANTIATE_TEST_SUITE_P(
    Bar0, EepromPlacementTest,
    testing::Values(PlacementCase{"Aligned", 0xE0000008, 0x08000000, 0xE3FC0001},
                    // the low 16 bits of BAR0 do not count
                    PlacementCase{"LowBitsSet", 0xE000FFF8, 0x00000010, 0xE3FC0001},
                    PlacementCase{"Other", 0xF4000000, 0x04000000, 0xF7FC0001},
                    // 32-bit arithmetic wraps at the top
                    PlacementCase{"Wraps", 0xFF000000, 0x01000000, 0x02FC0001}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(RomWindowTest, OpensAndClosesWithTheConfigurationWritesInOrder) {
  WriteImage();
  sim::Json adapter = Adapter(0, 2);
  adapter["command"] = 0x0000;
  adapter["status"] = 0x0230;
  adapter["bar1"] = 0xDFFFE008u;
  adapter["bar1Size"] = 0x10;  // so that BAR1 keeps its low bits
  Build(sim::Json::array({adapter}));
  ASSERT_EQ(hw::FindCards(), 1);
  ASSERT_EQ(hw::ConfigRead32(Cfg() + 0x14), 0xDFFFE008u) << "the machine does not hold this BAR1";

  ASSERT_EQ(hw::MapRomWindow(0), 0);
  const platform::LinearAddress rom = hw::romWindow.rom;
  EXPECT_EQ(hw::ReadRomWord(hw::RomOffset(0)), 0xFFFF)
      << "the adapter decoded memory before it was opened";

  const std::size_t openedAt = recorder().accesses.size();
  EXPECT_EQ(hw::OpenCard(0, 2, hw::romWindow), 0);
  const auto maps = recorder().Of(Access::kMap, openedAt);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0xDFFFC000u);
  EXPECT_EQ(maps[0].value, 0x2000u);
  const platform::LinearAddress regs = hw::romWindow.regs;
  EXPECT_NE(regs, platform::kNoMapping);
  EXPECT_EQ(hw::ReadRomWord(hw::RomOffset(0)), 0xAA55);
  EXPECT_EQ(hw::ReadRomByte(hw::RomOffset(0x102)), 0x0E);
  EXPECT_EQ(hw::ReadRomDword(hw::RomOffset(0x100)),
            0x150E0700u);  // bytes 0x100..0x103 of the image

  const std::size_t closedAt = recorder().accesses.size();
  EXPECT_EQ(hw::CloseCard(0, hw::romWindow), 0);
  EXPECT_EQ(recorder().accesses.back().kind, Access::kEnableInterrupts);
  EXPECT_EQ(ConfigWrites(),
            (RegisterWrites{{0x30, 0xE3FC0001}, {0x04, 0x02300002}, {0x04, 0x02300000}}));
  // The ROM BAR and the EEPROM window stay; the register window goes, then interrupts are on.
  EXPECT_EQ(hw::ConfigRead32(Cfg() + 0x30), 0xE3FC0001u);
  EXPECT_EQ(hw::romWindow.rom, rom);
  EXPECT_EQ(hw::romWindow.regs, platform::kNoMapping);
  const auto unmaps = recorder().Of(Access::kUnmap, closedAt);
  ASSERT_EQ(unmaps.size(), 1u);
  EXPECT_EQ(unmaps[0].address, regs);
  EXPECT_EQ(hw::ReadRomWord(hw::RomOffset(0)), 0xFFFF) << "memory decoding is off again, as found";
}

TEST_F(RomWindowTest, ARefusedEepromWindowFailsAfterTheRomBarIsWritten) {
  Build(sim::Json::array({Adapter(0, 2)}),
        {{"refuseMappings", sim::Json::array({sim::Json::array({0xE3FC0000u, 0x20000})})}});
  ASSERT_EQ(hw::FindCards(), 1);
  EXPECT_EQ(hw::MapRomWindow(0), 1);
  EXPECT_EQ(hw::romWindow.rom, platform::kNoMapping);
  EXPECT_EQ(ConfigWrites(), (RegisterWrites{{0x30, 0xE3FC0001}}));
  EXPECT_EQ(hw::ConfigRead32(Cfg() + 0x30), 0xE3FC0001u);
}

}  // namespace
}  // namespace hwtest
