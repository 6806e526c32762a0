// EEPROM image files of a machine folder, the default machine, and machine.json's numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/sim/default_card_image.h"
#include "platform/sim/machine_description.h"
#include "tests/platform/sim/hardware_fixture.h"
#include "tests/support/sim_test.h"

namespace {

using sim::Json;
using simtest::AdapterMachine;
using simtest::HardwareFixture;
using testsupport::ReadHostFile;
using testsupport::TempFolder;
using testsupport::WriteHostFile;

// The image starts as zeros with one odd byte, so a loaded file cannot be mistaken for a blank
// part, and the 0xFF bytes at the end can only come from the erase.
TEST(HardwareImages, AnImageFileIsTheEepromAndIsWrittenBackAtTheEnd) {
  TempFolder folder;
  std::vector<std::uint8_t> image(sim::kFlashSize, 0x00);
  image[0x1234] = 0x5A;
  WriteHostFile(folder.path() / "adapter.rom", image);
  {
    HardwareFixture machine(AdapterMachine("0x2320"), folder.path());
    EXPECT_EQ(machine.hardware.adapter(0).chip().Contents(), image);
    // A chip erase still running when the run ends completes before the file is written.
    machine.ConfigWrite(1, 0, 0, 0x30, 0xE3FC0001);
    // Register 0x30 is the expansion ROM base, and bit 0 of 0xE3FC0001 turns its decoding on.
    // Without that write the stores below would not reach the part at 0xE3FC0000.
    const auto rom = machine.hardware.MapPhysical(0xE3FC0000, 0x20000);
    // The usual flash command order: unlock with 0xAA and 0x55, 0x80 to prepare an erase, unlock
    // again, then 0x10 for the whole chip. The first entry names std::pair so that the braces of
    // the others take its type.
    for (auto [offset, value] : {std::pair{0x555, 0xAA},
                                 {0x2AA, 0x55},
                                 {0x555, 0x80},
                                 {0x555, 0xAA},
                                 {0x2AA, 0x55},
                                 {0x555, 0x10}}) {
      // Each store moves the clock by one microsecond and nothing polls after the sixth, so the
      // erase is still pending when Save is called.
      machine.Store(rom + offset, value, 1);
    }
    machine.hardware.Save();
  }
  EXPECT_EQ(ReadHostFile(folder.path() / "adapter.rom"),
            std::vector<std::uint8_t>(sim::kFlashSize, 0xFF));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "adapter.rom.new"));
}

TEST(HardwareImages, AMissingFileIsABlankPartAndAWrongSizeIsRefused) {
  TempFolder folder;
  {
    HardwareFixture machine(AdapterMachine(), folder.path());
    EXPECT_EQ(machine.hardware.adapter(0).chip().Contents(),
              std::vector<std::uint8_t>(sim::kFlashSize, 0xFF));
    machine.hardware.Save();
  }
  EXPECT_EQ(ReadHostFile(folder.path() / "adapter.rom").size(), sim::kFlashSize);
  WriteHostFile(folder.path() / "adapter.rom", std::vector<std::uint8_t>(65536, 0));
  // The fixture loads the description in its constructor, so the exception comes from there and no
  // machine is left that could save over the file.
  EXPECT_THROW(HardwareFixture(AdapterMachine(), folder.path()), std::invalid_argument);
  EXPECT_EQ(ReadHostFile(folder.path() / "adapter.rom").size(), 65536u);  // left alone
}

// The software data protection of a part that can change it lasts across power cycles, as its
// datasheet says: the folder keeps it beside the image, and a part that has none to keep (its
// protection fixed from the factory) gets no file.
TEST(HardwareImages, ThePartsDataProtectionIsKeptBesideItsImage) {
  // Each block below stands for one power cycle on the same folder: off is saved, on is set and
  // saved, on is loaded.
  TempFolder folder;
  const auto state = folder.path() / "adapter.rom.protection";
  {
    HardwareFixture machine(AdapterMachine("0x08BF"), folder.path());
    EXPECT_FALSE(machine.hardware.adapter(0).chip().DataProtected()) << "shipped off";
    machine.hardware.Save();
  }
  EXPECT_EQ(ReadHostFile(state), (std::vector<std::uint8_t>{'o', 'f', 'f', '\n'}));
  {
    HardwareFixture machine(AdapterMachine("0x08BF"), folder.path());
    // Sets the state on the chip directly, without a command sequence on the bus. The file changes
    // only through the Save that follows.
    machine.hardware.adapter(0).chip().SetDataProtected(true);
    machine.hardware.Save();
  }
  EXPECT_EQ(ReadHostFile(state), (std::vector<std::uint8_t>{'o', 'n', '\n'}));
  {
    HardwareFixture machine(AdapterMachine("0x08BF"), folder.path());
    EXPECT_TRUE(machine.hardware.adapter(0).chip().DataProtected());
  }
  // Near misses of the saved text: no newline, another word, one newline too many. The whole file
  // has to match, not just its beginning.
  for (const char* text : {"on", "yes\n", "on\n\n"}) {
    SCOPED_TRACE(text);
    WriteHostFile(state, std::vector<std::uint8_t>(text, text + std::strlen(text)));
    // The image beside it was saved by the machines above and loads, so only the protection text
    // can cause the exception.
    EXPECT_THROW(HardwareFixture(AdapterMachine("0x08BF"), folder.path()), std::invalid_argument);
  }
  // A separate folder, because the first one already holds a protection file and this check needs
  // to see that none is created.
  TempFolder fixed;
  {
    HardwareFixture machine(AdapterMachine("0x351F"), fixed.path());
    machine.hardware.Save();
  }
  EXPECT_FALSE(std::filesystem::exists(fixed.path() / "adapter.rom.protection"));
}

TEST(HardwareImages, TheDefaultMachineHasItsAdapterBehindTheAgpBridge) {
  TempFolder folder;
  const auto machineFolder = folder.path() / "pc";
  sim::WriteDefaultMachine(machineFolder);
  std::ifstream in(machineFolder / "machine.json");
  // Compared as parsed JSON, so the file's spacing and layout do not matter.
  EXPECT_EQ(Json::parse(in), sim::DefaultMachineDescription());
  // The built-in card image can be null, and then no image file is written. The test holds in both
  // cases.
  EXPECT_EQ(std::filesystem::exists(machineFolder / sim::kDefaultCardImageFile),
            sim::DefaultCardImage() != nullptr);
  // A folder that already holds an image keeps it.
  WriteHostFile(machineFolder / sim::kDefaultCardImageFile,
                std::vector<std::uint8_t>(sim::kFlashSize, 0x42));
  sim::WriteDefaultMachine(machineFolder);
  EXPECT_EQ(ReadHostFile(machineFolder / sim::kDefaultCardImageFile),
            std::vector<std::uint8_t>(sim::kFlashSize, 0x42));

  HardwareFixture machine(sim::DefaultMachineDescription());
  // Register 0x08 has the revision in its low byte, so the shift leaves the class code: 0x060000
  // is a host bridge, 0x060400 below a PCI-to-PCI bridge.
  EXPECT_EQ(machine.ConfigRead(0, 0, 0, 0x08) >> 8, 0x060000u);
  EXPECT_EQ(machine.ConfigRead(0, 1, 0, 0x08) >> 8, 0x060400u);
  // Bridge bus numbers from the low byte up: primary 0, secondary 1, subordinate 1. The mask drops
  // the latency timer in the top byte.
  EXPECT_EQ(machine.ConfigRead(0, 1, 0, 0x18) & 0xFFFFFF, 0x010100u);
  EXPECT_EQ(machine.ConfigRead(1, 0, 0, 0x00), 0x0010104Au);
  EXPECT_EQ(machine.ConfigRead(1, 0, 0, 0x04, 2), 0x0007u);
  EXPECT_EQ(machine.hardware.PciBiosPresent().cl, 1);
  ASSERT_EQ(machine.hardware.AdapterCount(), 1u);
  EXPECT_EQ(machine.hardware.adapter(0).chip().variant().name, "0x351F");
  EXPECT_EQ(machine.hardware.FindAdapter(1, 0, 0), &machine.hardware.adapter(0));
  EXPECT_EQ(machine.hardware.FindAdapter(0, 1, 0), nullptr);
  // The window the program places 0x03FC0000 above BAR0 lies inside BAR0's aperture.
  const std::uint32_t bar0 = machine.ConfigRead(1, 0, 0, 0x10);
  // With BAR0 reading 0xE0000008, the mask removes the flag bits and the window starts at
  // 0xE3FC0000.
  const std::uint32_t window = (bar0 & 0xFFFF0000) + 0x03FC0000;
  // The window's end is 0x03FC0000 + 0x20000 = 0x03FE0000 above the base, which has to stay below
  // the aperture size.
  EXPECT_LT(window + 0x20000 - (bar0 & ~0xFu), sim::kDefaultBar0Size);
  if (sim::DefaultCardImage() != nullptr) {
    const auto& contents = machine.hardware.adapter(0).chip().Contents();
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), sim::DefaultCardImage()));
  }
}

TEST(HardwareImages, NumbersAreJsonNumbersOrHexadecimalStrings) {
  struct Case {
    Json value;
    std::uint64_t expected;
  };
  const Case cases[] = {{Json(0), 0},
                        {Json(4096), 4096},
                        {Json("0x1000"), 4096},
                        {Json("0XE3fc0001"), 0xE3FC0001},
                        {Json("0xFFFFFFFF"), 0xFFFFFFFF}};
  for (const Case& c : cases)
    EXPECT_EQ(sim::ParseNumber(c.value, "n"), c.expected) << c.value;
  // Decimal text is refused because decimal values must be JSON numbers. The others lack digits,
  // have a stray character, or are negative, fractional or not numbers.
  for (const Json& bad :
       {Json("4096"), Json("0x"), Json("0x12g"), Json(-1), Json(1.5), Json(true), Json::array()}) {
    EXPECT_THROW(sim::ParseNumber(bad, "n"), std::invalid_argument) << bad;
  }
}

}  // namespace
