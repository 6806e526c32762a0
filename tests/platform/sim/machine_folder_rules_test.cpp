// A machine folder holds its own files: what machine.json may name, what it may not say, and
// how the EEPROM images get back to the folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/sim/machine.h"
#include "tests/platform/sim/hardware_fixture.h"
#include "tests/support/sim_test.h"

namespace {

using sim::Json;

// Builds the machine of folder/pc/machine.json and returns what it refused, or "".
std::string Refusal(const std::filesystem::path& folder, const Json& description) {
  // The images' folder sits one level below the temporary folder, so a name such as "../card0.rom"
  // would land in the temporary folder itself, where the caller can look for it.
  const auto pc = folder / "pc";
  std::filesystem::create_directories(pc);
  // The stream is a temporary, so the text is flushed and the file closed when this statement
  // ends, before the machine reads it. An earlier description of the same name is overwritten.
  std::ofstream(pc / "machine.json") << description.dump(2);
  sim::MachineOptions options;
  options.machineFolder = pc;
  options.currentFolder = folder;
  try {
    // Building the machine is the whole check; Run is not called here. An accepted machine is
    // destroyed again at the end of the try block.
    sim::Machine machine(options);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// An adapter on bus 1 at the device number dev.
Json Adapter(const char* image, std::uint32_t bar0, int dev = 0) {
  // Starting from the shared adapter description means that a refusal comes from the keys a case
  // changes, not from a key it forgot.
  Json adapter = simtest::AdapterMachine()["devices"][0];
  adapter["dev"] = dev;
  adapter["eeprom"]["image"] = image;
  // Bit 3 marks a memory BAR as prefetchable, so 0xE0000000 is described as 0xE0000008.
  adapter["bar0"] = bar0 | 8;
  // The register block goes right below the aperture: 0xE0000000 gives 0xDFFFC000, and 0xC0000000
  // gives 0xBFFFC000. Two adapters with separate apertures therefore do not collide here either.
  // bar0 must be at least 0x4000, or the subtraction wraps.
  adapter["bar1"] = bar0 - 0x4000;
  return adapter;
}

// The same with a part that keeps its data protection beside its image.
Json SdpAdapter(const char* image, std::uint32_t bar0, int dev = 0) {
  // With this chip the adapter claims two names in the folder, the image and the image's name
  // followed by ".protection". The cases below make another adapter's image collide with the
  // second name, in both orders.
  Json adapter = Adapter(image, bar0, dev);
  adapter["eeprom"]["chip"] = "0x08BF";
  return adapter;
}

// Wraps the devices as a whole machine description. Inside this namespace the plain name Machine
// means this helper, so the class is written sim::Machine.
Json Machine(std::vector<Json> devices) {
  return {{"devices", devices}};
}

TEST(MachineFolderRules, WhatADescriptionMayNotSayIsRefusedNamingTheFileAndTheKey) {
  testsupport::TempFolder folder;
  // BAR1 at 0xE3FC0000 falls inside 0xE0000000-0xE7FFFFFF, the aperture of the adapter it is
  // paired with. The two sit on different buses, so the overlap check has to span buses.
  Json bridgeRom = {{"bus", 0}, {"dev", 9}, {"id", "0x12345678"}, {"bar1", "0xE3FC0000"}};
  Json unknownInEeprom = Adapter("card0.rom", 0xE0000000);
  unknownInEeprom["eeprom"]["size"] = 131072;
  Json romOverlap = Adapter("card1.rom", 0xC0000000, 1);
  // This adapter's own aperture is at 0xC0000000, clear of the first one, so the ROM window is the
  // only range that overlaps.
  romOverlap["romBar"] = "0xE3FC0000";
  // Sets one key of an otherwise acceptable adapter, so the refusal can only be about that key or
  // its value.
  const auto withKey = [](const char* key, Json value) {
    Json adapter = Adapter("card0.rom", 0xE0000000);
    adapter[key] = std::move(value);
    return Machine({adapter});
  };
  const struct {
    const char* what;
    Json description;
    std::vector<std::string> named;  // each appears in the refusal
  } cases[] = {
      {"an image in the parent folder",
       Machine({Adapter("../card0.rom", 0xE0000000)}),
       {"devices[0].eeprom.image", "../card0.rom"}},
      {"an image in a subfolder",
       Machine({Adapter("sub/card0.rom", 0xE0000000)}),
       {"devices[0].eeprom.image"}},
      {"an absolute image name",
       Machine({Adapter("/etc/card0.rom", 0xE0000000)}),
       {"devices[0].eeprom.image"}},
      {"the folder as image", Machine({Adapter("..", 0xE0000000)}), {"devices[0].eeprom.image"}},
      {"two adapters on one image",
       Machine({Adapter("card0.rom", 0xE0000000), Adapter("card0.rom", 0xC0000000, 1)}),
       {"devices[1].eeprom.image", "devices[0]"}},
      {"an image on another part's protection state file",
       Machine(
           {SdpAdapter("card0.rom", 0xE0000000), Adapter("card0.rom.protection", 0xC0000000, 1)}),
       {"devices[1].eeprom.image", "protection state file of devices[0]"}},
      {"a protection state file on another adapter's image",
       Machine(
           {Adapter("card0.rom.protection", 0xE0000000), SdpAdapter("card0.rom", 0xC0000000, 1)}),
       {"devices[1].eeprom.image", "image of devices[0]"}},
      {"two BAR0 apertures overlapping",
       Machine({Adapter("card0.rom", 0xE0000000), Adapter("card1.rom", 0xE4000000, 1)}),
       {"devices[1] (01:01.0).bar0", "devices[0] (01:00.0).bar0", "0xE0000000-0xE7FFFFFF"}},
      {"two devices at one address",
       Machine({Adapter("card0.rom", 0xE0000000), Adapter("card1.rom", 0xC0000000)}),
       {"devices[1] (01:00.0): has the address of devices[0]"}},
      {"a ROM window inside another device's BAR0",
       Machine({Adapter("card0.rom", 0xE0000000), romOverlap}),
       {"devices[1] (01:01.0).romBar", "devices[0] (01:00.0).bar0"}},
      {"another device's BAR1 inside an adapter's BAR0",
       Machine({Adapter("card0.rom", 0xE0000000), bridgeRom}),
       {"devices[1] (00:09.0).bar1", "devices[0] (01:00.0).bar0"}},
      {"an unknown top-level key", {{"device", Json::array()}}, {"device: unknown key"}},
      {"an unknown VGA key", {{"vga", {{"refresh", 60}}}}, {"vga.refresh: unknown key"}},
      {"an unknown EEPROM key", Machine({unknownInEeprom}), {"devices[0].eeprom.size"}},
      {"windows not a flag", {{"windows", "yes"}}, {"windows: must be true or false"}},
      {"pciBios not a flag", {{"pciBios", 1}}, {"pciBios: must be true or false"}},
      {"devices not a list", {{"devices", 3}}, {"devices: must be a list"}},
      {"an I/O BAR of 512 ports", withKey("ioBarSize", 512), {"devices[0].ioBarSize"}},
      {"an I/O BAR of 3 ports", withKey("ioBarSize", 3), {"devices[0].ioBarSize"}},
      {"an I/O BAR without a size", withKey("ioBar", "0xDC01"), {"devices[0].ioBar"}},
      {"an I/O BAR on a bridge",
       Machine({{{"dev", 1}, {"id", "0x00026A6A"}, {"class", "0x060400"}, {"ioBarSize", 256}}}),
       {"devices[0].ioBarSize", "bus numbers"}},
      {"AGP inside the header", withKey("agpOffset", "0x3C"), {"devices[0].agpOffset"}},
      {"AGP off a dword", withKey("agpOffset", "0x42"), {"devices[0].agpOffset"}},
      {"a capability word past the space",
       withKey("capabilities", Json::array({Json::array({"0xFE", 1, 0, 2})})),
       {"devices[0].capabilities[0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = Refusal(folder.path(), c.description);
    // rfind with start position 0 can match only at the very beginning, so it returns 0 when the
    // message starts with the path and npos otherwise.
    EXPECT_EQ(refusal.rfind((folder.path() / "pc" / "machine.json").string() + ": ", 0), 0u)
        << refusal;
    for (const auto& name : c.named)
      EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
    // This is where "../card0.rom" would end up. A refused description must not have created an
    // image outside the machine's folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "card0.rom"));
  }
  // Apertures apart, on images of their own: the machine is built.
  EXPECT_EQ(Refusal(folder.path(), Machine({Adapter("card0.rom", 0xE0000000),
                                            Adapter("card1.rom", 0xC0000000, 1)})),
            "");
}

TEST(MachineFolderRules, ADescriptionThatIsNoFileOrNoJsonIsRefusedNamingIt) {
  testsupport::TempFolder folder;
  const auto pc = folder.path() / "pc";
  std::filesystem::create_directories(pc);
  sim::MachineOptions options;
  options.machineFolder = pc;
  options.currentFolder = folder.path();
  const auto description = pc / "machine.json";
  // The callbacks capture the path by reference and run later, in the loop below. The last one
  // writes one byte more than sim::kMaxDescriptionBytes, so it tests the limit itself.
  const struct {
    const char* what;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"not JSON", [&] { std::ofstream(description) << "{\"devices\": ["; }, "not JSON"},
      {"a device", [&] { std::filesystem::create_symlink("/dev/zero", description); }, "a device"},
      {"a FIFO", [&] { ::mkfifo(description.c_str(), 0644); }, "a FIFO"},
      {"too large",
       [&] { std::ofstream(description) << std::string(sim::kMaxDescriptionBytes + 1, ' '); },
       "more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the name free: creating a symlink or a FIFO fails on an existing path, and
    // writing through a leftover FIFO would block. remove deletes the link rather than its target,
    // and a missing file on the first pass is no error.
    std::filesystem::remove(description);
    c.make();
    try {
      // The refusal has to come before the file is read as ordinary text: /dev/zero has no end,
      // and opening a FIFO for reading waits for a writer.
      sim::Machine machine(options);
      ADD_FAILURE() << "built";
    } catch (const std::exception& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind(description.string(), 0), 0u) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
  }
}

// Makes folder refuse new files, even to root; false when this host cannot.
bool MakeUnwritable(const std::filesystem::path& folder) {
  ::chmod(folder.c_str(), 0555);
  // Mode 0555 stops an ordinary user, but root passes over permission bits. Only trying to create
  // a file tells whether the mode was enough.
  const auto probe = folder / "probe";
  if (!std::ofstream(probe))
    return true;
  // The probe has to go before the immutable flag is set, because nothing in the folder can be
  // deleted afterwards.
  std::filesystem::remove(probe);
  // The immutable flag binds root too, but it needs a file system and privileges that allow it.
  // Failure shows as a non-zero status, and its message is discarded.
  const std::string command = "chattr +i '" + folder.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    return false;
  // A second probe decides, so success of the command alone is not taken as proof.
  return !std::ofstream(probe);
}

// Undoes MakeUnwritable in reverse order, since the mode of an immutable folder cannot be changed.
// The command's result is ignored because the flag may never have been set or supported.
void MakeWritable(const std::filesystem::path& folder) {
  const std::string command = "chattr -i '" + folder.string() + "' 2>/dev/null";
  [[maybe_unused]] const int ignored = std::system(command.c_str());
  ::chmod(folder.c_str(), 0755);
}

TEST(MachineFolderRules, AFolderThatTakesNoFileIsRefusedBeforeTheRun) {
  testsupport::TempFolder folder;
  const auto pc = folder.path() / "pc";
  sim::WriteDefaultMachine(pc);
  // Taken while the folder is still writable, to compare with the image after the refusal.
  const auto image = testsupport::ReadHostFile(pc / "card0.rom");
  if (!MakeUnwritable(pc))
    GTEST_SKIP() << "this host cannot make a folder refuse root's files";
  sim::MachineOptions options;
  options.machineFolder = pc;
  options.currentFolder = folder.path();
  std::string refusal;
  try {
    sim::Machine machine(options);
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  // The exception was caught into a string so that this line runs whether or not the machine was
  // built; otherwise the folder would stay locked and could not be cleaned up.
  MakeWritable(pc);
  EXPECT_NE(refusal.find(pc.string() + ": cannot write in the folder"), std::string::npos)
      << refusal;
  EXPECT_EQ(testsupport::ReadHostFile(pc / "card0.rom"), image);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "VFXXXXXX")) << "the program never ran";
}

TEST(MachineFolderRules, TheImagesAreWrittenBackWholeWithNothingElseLeftInTheFolder) {
  testsupport::TempFolder folder;
  const auto pc = folder.path() / "pc";
  sim::WriteDefaultMachine(pc);
  ::chmod((pc / "card0.rom").c_str(), 0640);
  sim::MachineOptions options;
  options.machineFolder = pc;
  options.currentFolder = folder.path();
  options.keys.script = "Y  N";
  sim::Machine machine(options);
  EXPECT_EQ(machine.Run({}), 0);
  struct stat status {};
  ASSERT_EQ(::stat((pc / "card0.rom").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "the permissions stay";
  // The machine is still alive here, so the file must already hold the chip's contents when Run
  // returns, not only after destruction.
  EXPECT_EQ(testsupport::ReadHostFile(pc / "card0.rom"),
            machine.hardware().adapter(0).chip().Contents());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(pc))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before the comparison. The
  // exact list also catches a leftover temporary or protection file.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"card0.rom", "machine.json"}));
}

}  // namespace
