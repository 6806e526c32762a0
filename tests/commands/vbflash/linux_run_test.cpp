// Whole runs of the program on the Linux platform over a machine of the test's own: discovery,
// the information and comparison jobs on a window that holds a BIOS image, a refused mapping,
// an adapter a kernel driver holds, and the exit statuses a shell reads.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/vbflash_run.h"
#include "hw/card_discovery.h"
#include "platform/linux/linux_platform.h"
#include "tests/platform/linux/device_tree.h"

namespace {

using linuxtest::DeviceTree;
using linuxtest::kCardWindow;

constexpr std::uint32_t kImageSize = 131072;

// What identification leaves in a window that is plain memory: the last command bytes stored
// at the unlock offsets. An image with those bytes compares equal after the run.
std::vector<std::uint8_t> AfterIdentification(const std::vector<std::uint8_t>& image) {
  return linuxtest::WithBytes(image, {{0x2AAA, 0x55}, {0x5555, 0xF0}});
}

class LinuxRunTest : public ::testing::Test {
 protected:
  LinuxRunTest() { tree.AddCard(); }

  int Run(std::vector<std::string> arguments) {
    platform = std::make_unique<linuxpc::LinuxPlatform>(tree.Settings(&screen));
    arguments.insert(arguments.begin(), "vbflash");
    std::vector<const char*> argv;
    for (const auto& argument : arguments)
      argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return linuxpc::RunProgram(*platform, static_cast<int>(argv.size() - 1), argv.data());
  }
  void PutFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testsupport::WriteHostFile(tree.cwd() / name, bytes);
  }

  DeviceTree tree;
  std::ostringstream screen;
  std::unique_ptr<linuxpc::LinuxPlatform> platform;
};

TEST_F(LinuxRunTest, DiscoveryFindsTheThreeIdentitiesAndSkipsTheRest) {
  tree.Add({0, 0, 0, 0x12378086, 0x0600});
  tree.Add({2, 0, 0, 0x0010104A, 0x0300});
  tree.Add({3, 4, 0, 0x00BD1033, 0x0300});
  tree.Add({0, 2, 0, 0x00BD1033, 0x0380});  // another display controller
  tree.Add({0, 3, 1, 0x00671033, 0x0300});  // at function 1
  tree.Add({0, 5, 0, 0x11111234, 0x0300});  // a VGA of another identity
  platform = std::make_unique<linuxpc::LinuxPlatform>(tree.Settings(&screen));
  platform::Install(platform.get());
  hw::ResetCardTable();
  const int count = hw::FindCards();
  platform::Install(nullptr);

  ASSERT_EQ(count, 3);
  EXPECT_EQ(hw::CardTable[0].pciAddress, 0x0100);
  EXPECT_EQ(hw::CardTable[0].pciId, 0x00671033u);
  EXPECT_EQ(hw::CardTable[1].pciAddress, 0x0200);
  EXPECT_EQ(hw::CardTable[1].pciId, 0x0010104Au);
  EXPECT_EQ(hw::CardTable[2].pciAddress, 0x0320);
  EXPECT_EQ(hw::CardTable[2].pciId, 0x00BD1033u);
}

TEST_F(LinuxRunTest, TheInformationJobReadsTheBiosInTheWindow) {
  tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  PutFile("NEW.ROM", linuxtest::SyntheticImage());

  EXPECT_EQ(Run({"-i", "-f=NEW.ROM"}), 0);
  EXPECT_NE(screen.str().find("Single-card information mode"), std::string::npos);
  EXPECT_NE(screen.str().find("01.50"), std::string::npos) << screen.str();
  // The EEPROM window was placed through the ROM base register, and the command word found at
  // discovery is back.
  EXPECT_EQ(tree.ConfigDword(1, 0, 0, 0x30), kCardWindow | 1);
  EXPECT_EQ(tree.ConfigDword(1, 0, 0, 0x04), 0x00000007u);
  EXPECT_EQ(tree.ErrorText(), "");
}

TEST_F(LinuxRunTest, TheComparisonJobComparesTheWindowWithTheImage) {
  const auto onCard = AfterIdentification(linuxtest::OlderImage());
  tree.PutMemory(kCardWindow, onCard);
  PutFile("SAME.ROM", onCard);
  PutFile("OTHER.ROM", linuxtest::SyntheticImage());

  EXPECT_EQ(Run({"-c", "-f=SAME.ROM"}), 0);
  EXPECT_EQ(screen.str().find("Data compare failure."), std::string::npos) << screen.str();

  screen.str("");
  EXPECT_EQ(Run({"-c", "-f=OTHER.ROM"}), linuxpc::kExitDiffers);
  EXPECT_NE(screen.str().find("Data compare failure."), std::string::npos) << screen.str();
  EXPECT_EQ(tree.Memory(kCardWindow, kImageSize), onCard);  // a comparison writes nothing
}

TEST_F(LinuxRunTest, ARefusedMappingFailsTheCardAndSaysWhy) {
  std::filesystem::remove(tree.memory());  // the kernel has no memory device to give

  EXPECT_EQ(Run({"-i"}), linuxpc::kExitFailed);
  EXPECT_NE(screen.str().find("Can't map on-chip BIOS to addressable range."), std::string::npos);
  const std::string errors = tree.ErrorText();
  EXPECT_NE(errors.find("0x13FC0000"), std::string::npos) << errors;
  EXPECT_NE(errors.find("iomem=relaxed"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(LinuxRunTest, AnAdapterADriverHoldsIsNamedAndLeftAlone) {
  tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  tree.Bind(1, 0, 0, "quendrilfb");
  const auto configBefore = tree.Config(1, 0, 0);

  EXPECT_EQ(Run({"-i"}), linuxpc::kExitFailed);
  const std::string errors = tree.ErrorText();
  EXPECT_NE(errors.find("0000:01:00.0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("quendrilfb"), std::string::npos) << errors;
  EXPECT_NE(errors.find("/driver/unbind"), std::string::npos) << errors;
  EXPECT_NE(screen.str().find("Can't map on-chip BIOS to addressable range."), std::string::npos);
  EXPECT_EQ(tree.Config(1, 0, 0), configBefore);  // not a single register written
}

TEST_F(LinuxRunTest, NoSupportedAdapterIsAFailureForTheShell) {
  DeviceTree empty;
  empty.Add({0, 0, 0, 0x12378086, 0x0600});
  linuxpc::LinuxPlatform machine(empty.Settings(&screen));
  const char* argv[] = {"vbflash", "-i", nullptr};
  EXPECT_EQ(linuxpc::RunProgram(machine, 2, argv), linuxpc::kExitFailed);
  EXPECT_NE(screen.str().find("No devices with VTQ"), std::string::npos);
}

TEST_F(LinuxRunTest, TheUsageEndsWithZero) {
  EXPECT_EQ(Run({"-?"}), 0);
  EXPECT_NE(screen.str().find("Usage: VBFLASH"), std::string::npos);
}

TEST_F(LinuxRunTest, UnderTheWindowsSubsystemTheProgramRefusesUnlessToldOtherwise) {
  tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  auto settings = tree.Settings(&screen);
  settings.kernelRelease = "5.15.153.1-microsoft-standard-WSL2";
  platform = std::make_unique<linuxpc::LinuxPlatform>(settings);
  const char* refused[] = {"vbflash", "-i", nullptr};
  EXPECT_EQ(linuxpc::RunProgram(*platform, 2, refused), linuxpc::kExitFailed);
  EXPECT_NE(screen.str().find("Utility may not run reliably under Windows"), std::string::npos);

  platform = std::make_unique<linuxpc::LinuxPlatform>(settings);
  const char* allowed[] = {"vbflash", "-i", "-w", nullptr};
  EXPECT_EQ(linuxpc::RunProgram(*platform, 3, allowed), 0);
}

}  // namespace
