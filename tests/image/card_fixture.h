// A fixture with the default simulated PC's adapter found, its EEPROM window mapped and the
// adapter opened, as the card procedure leaves it before it reads or writes the EEPROM; and what
// the machine shows of a pass: quiescing, the Scroll Lock LED, the files.
#pragma once

#include <string>
#include <vector>

#include "hw/card_discovery.h"
#include "hw/flash_commands.h"
#include "hw/rom_window.h"
#include "image/new_image.h"
#include "platform/sim/machine.h"
#include "tests/image/image_test_support.h"

namespace imagetest {

class CardTest : public testsupport::SimTest {
 protected:
  void SetUp() override {
    image::ResetNewImage();
    image::ResetVersionInfo();
    hw::ResetCardTable();
    hw::ResetRomWindow();
    hw::ResetFlashProfile();
    platform::Install(&machine());
    ASSERT_EQ(hw::FindCards(), 1);
    ASSERT_EQ(hw::MapRomWindow(0), 0);
    hw::OpenCard(0, kMemorySpaceEnable, hw::romWindow);
    hw::SetRegisterProfile(hw::GetCardRecord(0).pciId, hw::romWindow);
    ASSERT_NE(hw::romWindow.regs, platform::kNoMapping) << "the default adapter has run control";
    MarkEvents();
  }

  void TearDown() override {
    hw::CloseCard(0, hw::romWindow);
    platform::Install(nullptr);
  }

  // What follows is looked at from here on.
  void MarkEvents() { firstEvent_ = machine().events().Events().size(); }

  sim::Adapter& Card() { return machine().hardware().adapter(0); }
  Bytes Eeprom() { return Card().chip().Contents(); }
  void SetEeprom(const Bytes& bytes) { Card().chip().SetContents(bytes); }

  // Uses the file of that name in the DOS current folder as the -f image.
  void UseNewImageFile(const char* name) { image::UseNewImageSource({true, name, name}); }
  Bytes DosFile(const char* name) { return testsupport::ReadHostFile(folder() / name); }
  void WriteDosFile(const char* name, const Bytes& bytes) {
    testsupport::WriteHostFile(folder() / name, bytes);
  }

  // The events of one kind since SetUp.
  std::vector<sim::Json> Since(const std::string& kind) {
    std::vector<sim::Json> found;
    const auto& events = machine().events().Events();
    for (std::size_t i = firstEvent_; i < events.size(); ++i) {
      if (events[i]["ev"] == kind)
        found.push_back(events[i]);
    }
    return found;
  }

  int Count(const std::string& kind, const char* field, bool value) {
    int n = 0;
    for (const auto& event : Since(kind)) {
      if (event[field] == value)
        ++n;
    }
    return n;
  }

  // One quiesced pass: the screen blanked and the adapter stopped once each, and both back.
  void ExpectQuiescedOnce() {
    EXPECT_EQ(Count("screen", "on", false), 1);
    EXPECT_EQ(Count("screen", "on", true), 1);
    EXPECT_EQ(Count("adapter", "running", false), 1);
    EXPECT_EQ(Count("adapter", "running", true), 1);
    ExpectCardAsBefore();
  }

  // Nothing happened to the adapter, the screen or the LED.
  void ExpectUntouched() {
    EXPECT_TRUE(Since("screen").empty());
    EXPECT_TRUE(Since("adapter").empty());
    EXPECT_TRUE(Since("led").empty());
    ExpectCardAsBefore();
  }

  void ExpectCardAsBefore() {
    EXPECT_TRUE(Card().Running());
    EXPECT_TRUE(machine().hardware().vga().ScreenOn());
    EXPECT_FALSE(machine().keyboard().ledOn());
    EXPECT_EQ(machine().dos().openFileCount(), 0);
  }

  int LedChanges() { return static_cast<int>(Since("led").size()); }

  // The LED blinks only while the screen is blank; the pass's last tick, after the screen is
  // back, may still turn it off.
  bool LedOnlyWhileBlank() {
    const auto& events = machine().events().Events();
    bool blank = false;
    for (std::size_t i = firstEvent_; i < events.size(); ++i) {
      if (events[i]["ev"] == "screen")
        blank = events[i]["on"] == false;
      if (events[i]["ev"] != "led" || blank)
        continue;
      const bool last = Since("led").back() == events[i];
      if (!last || events[i]["on"] != false)
        return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kMemorySpaceEnable = 0x2;
  std::size_t firstEvent_ = 0;
};

}  // namespace imagetest
