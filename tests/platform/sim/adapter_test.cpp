// The display adapter: what it decodes, when, and its register window.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/sim/hardware_fixture.h"

namespace {

using sim::Json;
using simtest::AdapterMachine;
using simtest::HardwareFixture;

constexpr std::uint32_t kRomWindow = 0xE3FC0000;  // (BAR0 & 0xFFFF0000) + 0x03FC0000
constexpr std::uint32_t kRegisterWindow = 0xDFFFC000;

std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(sim::kFlashSize);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  image[0] = 0x55;
  image[1] = 0xAA;
  return image;
}

class AdapterTest : public ::testing::Test {
 protected:
  explicit AdapterTest(const char* chip = "0x351F") : machine_(AdapterMachine(chip)) {
    adapter().chip().SetContents(Image());
    rom_ = machine_.hardware.MapPhysical(kRomWindow, 0x20000);
    regs_ = machine_.hardware.MapPhysical(kRegisterWindow, 0x2000);
  }
  sim::Adapter& adapter() { return machine_.hardware.adapter(0); }
  void SetRomBar(std::uint32_t value) { machine_.ConfigWrite(1, 0, 0, 0x30, value); }
  void SetCommand(std::uint16_t command) { machine_.ConfigWrite(1, 0, 0, 0x04, command); }
  std::uint32_t Register(std::uint32_t offset) { return machine_.Load(regs_ + offset, 4); }
  void SetRegister(std::uint32_t offset, std::uint32_t value) {
    machine_.Store(regs_ + offset, value, 4);
  }

  HardwareFixture machine_;
  platform::LinearAddress rom_ = 0;
  platform::LinearAddress regs_ = 0;
};

TEST_F(AdapterTest, TheEepromAppearsOnlyWhileTheRomBarIsEnabledAndMemoryDecodes) {
  struct Case {
    const char* what;
    std::uint32_t romBar;
    std::uint16_t command;
    std::uint32_t expected;  // the dword at the window's start
  };
  const Case cases[] = {
      {"enabled, memory on", kRomWindow | 1, 0x0007, 0x0FAA55u | (Image()[3] << 24)},
      // Inside BAR0's aperture the frame buffer answers instead: it reads 0.
      {"ROM BAR not enabled", kRomWindow, 0x0007, 0},
      {"enabled, memory decoding off", kRomWindow | 1, 0x0005, 0xFFFFFFFF},
      {"enabled elsewhere", 0xE0000001, 0x0007, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRomBar(c.romBar);
    SetCommand(c.command);
    EXPECT_EQ(machine_.Load(rom_, 4), c.expected);
  }
  // The mapping made earlier reaches the part as soon as the ROM BAR points there again.
  SetRomBar(kRomWindow | 1);
  SetCommand(0x0002);
  EXPECT_EQ(machine_.Load(rom_ + 0x1FFFF, 1), Image()[0x1FFFF]);
  EXPECT_EQ(machine_.Load(rom_ + 0x100, 2), Image()[0x100] | (Image()[0x101] << 8));
}

TEST_F(AdapterTest, StoresInTheWindowReachTheFlashPart) {
  SetRomBar(kRomWindow | 1);
  machine_.Store(rom_ + 0x5555, 0xAA, 1);
  machine_.Store(rom_ + 0x2AAA, 0x55, 1);
  machine_.Store(rom_ + 0x5555, 0x90, 1);
  EXPECT_EQ(machine_.Load(rom_, 1), 0x1Fu);
  EXPECT_EQ(machine_.Load(rom_ + 1, 1), 0x35u);
  const auto flash = machine_.events.OfKind("flash");
  ASSERT_EQ(flash.size(), 1u);
  EXPECT_EQ(flash[0]["op"], "id-mode");
  EXPECT_EQ(flash[0]["bus"], 1);
  EXPECT_EQ(flash[0]["running"], true);
}

// A system BIOS sizes the ROM BAR, places it where it likes and copies the ROM from there:
// the EEPROM reads as through the window, as its array or as what a command left it showing,
// and stores there do not reach the part.
TEST_F(AdapterTest, TheRomBarElsewhereReadsTheEepromAndIgnoresStores) {
  SetRomBar(0xFFFFFFFE);
  EXPECT_EQ(machine_.ConfigRead(1, 0, 0, 0x30), 0xFFFE0000u) << "128 KB, decoding off";
  SetRomBar(0xFFFFFFFF);
  EXPECT_EQ(machine_.ConfigRead(1, 0, 0, 0x30), 0xFFFE0001u);

  constexpr std::uint32_t kElsewhere = 0xFEB00000;  // outside every aperture
  const auto rom = machine_.hardware.MapPhysical(kElsewhere, 0x20000);
  SetRomBar(kElsewhere);
  EXPECT_EQ(machine_.Load(rom, 2), 0xFFFFu) << "enable bit clear: nothing decodes";
  SetRomBar(kElsewhere | 1);
  EXPECT_EQ(machine_.Load(rom, 2), 0xAA55u);
  EXPECT_EQ(machine_.Load(rom + 0x1FFFC, 4),
            Image()[0x1FFFC] | Image()[0x1FFFD] << 8 | Image()[0x1FFFE] << 16 |
                static_cast<std::uint32_t>(Image()[0x1FFFF]) << 24);
  machine_.Store(rom + 0x5555, 0xAA, 1);
  machine_.Store(rom + 0x2AAA, 0x55, 1);
  machine_.Store(rom + 0x5555, 0x90, 1);
  EXPECT_EQ(machine_.Load(rom, 2), 0xAA55u) << "the identifier command did not reach the part";
  EXPECT_TRUE(machine_.events.OfKind("flash").empty());

  // The part in identifier mode through the window shows its identifier at the BAR too.
  SetRomBar(kRomWindow | 1);
  machine_.Store(rom_ + 0x5555, 0xAA, 1);
  machine_.Store(rom_ + 0x2AAA, 0x55, 1);
  machine_.Store(rom_ + 0x5555, 0x90, 1);
  SetRomBar(kElsewhere | 1);
  EXPECT_EQ(machine_.Load(rom, 2), 0x351Fu);
}

TEST_F(AdapterTest, RunsWhileBothRunRegistersAreSet) {
  EXPECT_TRUE(adapter().Running());
  EXPECT_EQ(Register(0x0000), 1u);
  EXPECT_EQ(Register(0x0004), 1u);
  EXPECT_EQ(Register(0x1480), 1u);
  struct Step {
    std::uint32_t offset, value;
    bool running;
  };
  const Step steps[] = {
      {0x1480, 0, true},   // the gate alone does not stop it
      {0x0000, 0, false},  // either run register stops it
      {0x0004, 0, false},  // no change, no event
      {0x0004, 1, false},  // both are needed to run
      {0x0000, 1, true},   //
      {0x0000, 3, true},   // bit 0 counts
      {0x0004, 2, false},  //
      {0x0008, 0, false},  // plain storage
      {0x0004, 1, true},
  };
  int changes = 0;
  bool running = true;
  for (const Step& step : steps) {
    SetRegister(step.offset, step.value);
    EXPECT_EQ(adapter().Running(), step.running) << step.offset << "=" << step.value;
    EXPECT_EQ(Register(step.offset), step.value);
    if (step.running != running)
      ++changes;
    running = step.running;
  }
  const auto events = machine_.events.OfKind("adapter");
  ASSERT_EQ(events.size(), static_cast<std::size_t>(changes));
  EXPECT_EQ(events[0]["running"], false);
  EXPECT_EQ(events[0]["dev"], 0);
  EXPECT_EQ(events.back()["running"], true);
}

TEST_F(AdapterTest, TheRegisterWindowFollowsBar1AndMemoryDecoding) {
  SetRegister(0x0000, 0);
  SetCommand(0x0005);
  EXPECT_EQ(Register(0x0000), 0xFFFFFFFFu);
  SetRegister(0x0000, 1);  // vanishes
  SetCommand(0x0007);
  EXPECT_EQ(Register(0x0000), 0u);
  EXPECT_FALSE(adapter().Running());
  machine_.ConfigWrite(1, 0, 0, 0x14, 0xD0000000);
  EXPECT_EQ(Register(0x0000), 0xFFFFFFFFu);
  const auto moved = machine_.hardware.MapPhysical(0xD0000000, 0x2000);
  EXPECT_EQ(machine_.Load(moved, 4), 0u);
}

TEST_F(AdapterTest, FlashEventsSayWhetherTheAdapterRanAndByteProgramsMakeOneEventAPage) {
  HardwareFixture machine(AdapterMachine("0x2320"));
  machine.ConfigWrite(1, 0, 0, 0x30, kRomWindow | 1);
  const auto rom = machine.hardware.MapPhysical(kRomWindow, 0x20000);
  const auto regs = machine.hardware.MapPhysical(kRegisterWindow, 0x2000);
  const auto program = [&](std::uint32_t offset) {
    machine.Store(rom + 0x555, 0xAA, 1);
    machine.Store(rom + 0x2AA, 0x55, 1);
    machine.Store(rom + 0x555, 0xA0, 1);
    machine.Store(rom + offset, 0x00, 1);
    machine.clock.Advance(sim::kNsPerMs);
  };
  for (std::uint32_t i = 0; i < 128; ++i)
    program(0x80 + i);  // adapter running
  machine.Store(regs + 0x0000, 0, 4);
  for (std::uint32_t i = 0; i < 200; ++i)
    program(0x100 + i);  // stopped; runs past a page
  program(0x300);
  machine.hardware.Save();
  const auto flash = machine.events.OfKind("flash");
  ASSERT_EQ(flash.size(), 4u);
  const std::uint32_t offsets[] = {0x80, 0x100, 0x180, 0x300};
  const std::uint32_t bytes[] = {128, 128, 72, 1};
  const bool running[] = {true, false, false, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(flash[i]["op"], "program");
    EXPECT_EQ(flash[i]["offset"], offsets[i]);
    EXPECT_EQ(flash[i]["bytes"], bytes[i]);
    EXPECT_EQ(flash[i]["running"], running[i]);
    EXPECT_EQ(flash[i]["ok"], true);
  }
  // The stop comes between the first page and the second in the log.
  const auto& all = machine.events.Events();
  std::vector<std::string> kinds;
  for (const auto& event : all) {
    if (event["ev"] == "flash" || event["ev"] == "adapter")
      kinds.push_back(event["ev"]);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"flash", "adapter", "flash", "flash", "flash"}));
}

}  // namespace
