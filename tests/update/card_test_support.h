// Simulated PCs with chosen adapters, EEPROM parts and BIOS images, for the tests of the card
// procedure and of programming: what each run leaves on the screen, in the EEPROMs and on disk.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "control/run_sequence.h"
#include "image/embedded_image.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/flash_chip.h"
#include "platform/sim/hardware.h"
#include "tests/image/image_test_support.h"
#include "tests/support/built_in_image.h"
#include "tests/support/printed_name.h"
#include "tests/support/sim_test.h"
#include "tests/support/simulated_parts.h"
#include "ui/console.h"

namespace updatetest {

using Bytes = std::vector<std::uint8_t>;
using Writes = std::vector<std::pair<int, std::string>>;

// These texts, each written in the normal colour.
inline Writes Normal(const std::vector<std::string>& texts) {
  Writes writes;
  for (const auto& text : texts)
    writes.emplace_back(ui::kNormalColour, text);
  return writes;
}

// The image built into the program, and the older one the default card starts with.
inline Bytes NewImage() {
  return Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize);
}
inline Bytes OldImage() {
  return Bytes(sim::DefaultCardImage(), sim::DefaultCardImage() + sim::kFlashSize);
}

// An image with one identity word changed (memory configuration, chip type), built as such:
// its checksum covers the new word.
inline Bytes WithWord(Bytes image, std::uint32_t offset, std::uint16_t value) {
  imagetest::PutWord(image, offset, value);
  imagetest::FixChecksum(image);
  return image;
}

// The first pages of one image over another: an upload cut short after that many pages.
inline Bytes FirstPagesOver(const Bytes& written, const Bytes& under, std::uint32_t pages) {
  Bytes image = under;
  std::copy(written.begin(), written.begin() + pages * image::kBlockSize, image.begin());
  return image;
}

// The parts the simulator models that take commands, by the name machine.json gives them.
inline const std::vector<std::string>& ChipNames() {
  static const std::vector<std::string> names = testsupport::ProgrammableChipNames();
  return names;
}

struct AdapterSetup {
  std::string chip = "0x351F";
  Bytes image = OldImage();
  std::uint32_t pciId = 0x0010104A;
  std::uint16_t command = 0x0007;
};

class CardTest : public testsupport::SimTest {
 protected:
  // The machine gets these adapters, card 0 first, each with its own apertures.
  void UseAdapters(const std::vector<AdapterSetup>& adapters,
                   const sim::Json& extra = sim::Json::object()) {
    const auto machineFolder = folder() / "pc";
    std::filesystem::create_directories(machineFolder);
    sim::Json devices = sim::Json::array();
    for (std::size_t i = 0; i < adapters.size(); ++i) {
      const std::string file = "card" + std::to_string(i) + ".rom";
      testsupport::WriteHostFile(machineFolder / file, adapters[i].image);
      // 128 MB apertures from 0xE0000000 downwards, the register windows below them.
      const std::uint32_t bar0 = 0xE0000000u - static_cast<std::uint32_t>(i) * 0x10000000u;
      devices.push_back({{"bus", 0},
                         {"dev", 2 + i},
                         {"fn", 0},
                         {"id", adapters[i].pciId},
                         {"class", "0x030000"},
                         {"command", adapters[i].command},
                         {"bar0", bar0 | 8},
                         {"bar1", bar0 - 0x4000},
                         {"eeprom", {{"chip", adapters[i].chip}, {"image", file}}}});
    }
    sim::Json description = {{"pciBios", true}, {"devices", devices}};
    for (const auto& [key, value] : extra.items())
      description[key] = value;
    std::ofstream(machineFolder / "machine.json") << description.dump(2);
    options().machineFolder = machineFolder;
  }

  // Runs with these keys pressed, one each time the program waits for one.
  int RunWithKeys(const std::vector<std::string>& arguments, const std::string& keys) {
    options().keys.script = keys;
    return Run(arguments);
  }

  Bytes Eeprom(std::size_t adapter = 0) {
    return machine().hardware().adapter(adapter).chip().Contents();
  }
  bool HasFile(const char* name) { return std::filesystem::exists(folder() / name); }
  Bytes File(const char* name) { return testsupport::ReadHostFile(folder() / name); }
  void PutFile(const char* name, const Bytes& bytes) {
    testsupport::WriteHostFile(folder() / name, bytes);
  }

  // The texts written from the first one equal to from, up to the first one equal to to
  // (excluded); the whole rest when to is not written.
  Writes WritesBetween(const std::string& from, const std::string& to) {
    const Writes all = ColouredWrites();
    auto begin =
        std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.second == from; });
    auto end = std::find_if(begin, all.end(), [&](const auto& w) { return w.second == to; });
    return Writes(begin, end);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& write : ColouredWrites())
      texts.push_back(write.second);
    return texts;
  }
  bool Shows(const std::string& text) {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::vector<sim::Json> FlashEvents(const std::string& op) {
    std::vector<sim::Json> found;
    for (const auto& event : machine().events().OfKind("flash")) {
      if (event["op"] == op)
        found.push_back(event);
    }
    return found;
  }

  ui::StatusCode Summary() const { return control::runSummary; }

  // Every write and erase of the part happened with the adapter stopped.
  void ExpectWritesWhileStopped() {
    int writes = 0;
    for (const auto& event : machine().events().OfKind("flash")) {
      if (event["op"] != "program" && event["op"] != "erase")
        continue;
      ++writes;
      EXPECT_FALSE(event["running"].get<bool>()) << event.dump();
    }
    EXPECT_GT(writes, 0);
  }
};

inline constexpr const char* kBackup = "VBXXXXXX";

// The built-in image slot emptied for the life of the object.
class NoBuiltInImage : public testsupport::BuiltInImageSlot {
 public:
  NoBuiltInImage() : BuiltInImageSlot(false) {}
};

// A parameterised test's name from a case's description.
using testsupport::TestName;

}  // namespace updatetest
