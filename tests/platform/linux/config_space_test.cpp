// Configuration space through the kernel's files: every access the program makes through
// 0CF8h/0CFCh becomes a read or write of that width and offset of the function's file.
#include <gtest/gtest.h>

#include <sstream>

#include "hw/pci_config.h"
#include "platform/linux/linux_platform.h"
#include "tests/platform/linux/device_tree.h"

namespace {

using linuxtest::DeviceTree;

// A function whose configuration byte i holds i, so that every value shows where it was read.
std::vector<std::uint8_t> CountingConfig() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::uint32_t Bytes(std::uint32_t first, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | ((first + i) & 0xFF);
  return value;
}

class ConfigSpaceTest : public ::testing::Test {
 protected:
  ConfigSpaceTest() {
    tree.AddRaw(2, 3, 0, CountingConfig());
    platform_ = std::make_unique<linuxpc::LinuxPlatform>(tree.Settings(&screen));
    platform::Install(platform_.get());
  }
  ~ConfigSpaceTest() override { platform::Install(nullptr); }

  static constexpr std::uint32_t kConfig = 0x80021800;  // bus 2, device 3, function 0
  DeviceTree tree;
  std::ostringstream screen;
  std::unique_ptr<linuxpc::LinuxPlatform> platform_;
};

TEST_F(ConfigSpaceTest, EveryReadOfTheProgramReadsItsBytes) {
  // The offsets and widths the program uses, and every byte position inside a dword.
  struct Case {
    std::uint32_t offset;
    int width;
  };
  const Case cases[] = {{0x00, 4}, {0x04, 4}, {0x08, 1}, {0x10, 4}, {0x14, 4}, {0x30, 4},
                        {0x34, 1}, {0x06, 2}, {0x0A, 2}, {0x40, 2}, {0x41, 2}, {0x42, 2},
                        {0x43, 2}, {0x51, 4}, {0x52, 4}, {0x53, 4}, {0x61, 1}, {0x63, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
    const hw::ConfigAddress address = hw::ConfigAddress(kConfig) + c.offset;
    const std::uint32_t got = c.width == 4   ? hw::ConfigRead32(address)
                              : c.width == 2 ? hw::ConfigRead16(address)
                                             : hw::ConfigRead8(address);
    EXPECT_EQ(got, Bytes(c.offset, c.width));
  }
}

TEST_F(ConfigSpaceTest, ADataPortAccessReachesItsLaneOfTheLatchedRegister) {
  platform_->Out32(0xCF8, kConfig + 0x40);
  EXPECT_EQ(platform_->In32(0xCFC), Bytes(0x40, 4));
  EXPECT_EQ(platform_->In16(0xCFE), Bytes(0x42, 2));
  EXPECT_EQ(platform_->In8(0xCFD), Bytes(0x41, 1));
  EXPECT_EQ(platform_->In8(0xCFF), Bytes(0x43, 1));
  EXPECT_EQ(platform_->In32(0xCF8), kConfig + 0x40);
}

TEST_F(ConfigSpaceTest, AWriteChangesExactlyItsBytes) {
  hw::ConfigWrite32(hw::ConfigAddress(kConfig) + 0x30, 0xE3FC0001);
  platform_->Out32(0xCF8, kConfig + 0x3C);
  platform_->Out8(0xCFD, 0x5A);  // one byte, at offset 0x3D

  auto expected = CountingConfig();
  expected[0x30] = 0x01;
  expected[0x31] = 0x00;
  expected[0x32] = 0xFC;
  expected[0x33] = 0xE3;
  expected[0x3D] = 0x5A;
  EXPECT_EQ(tree.Config(2, 3, 0), expected);
}

TEST_F(ConfigSpaceTest, AMissingFunctionReadsAllOnesAndTakesNoWrite) {
  const hw::ConfigAddress missing(0x80050000);  // bus 5, device 0
  EXPECT_EQ(hw::ConfigRead32(missing), 0xFFFFFFFFu);
  EXPECT_EQ(hw::ConfigRead16(missing + 0x0A), 0xFFFF);
  EXPECT_EQ(hw::ConfigRead8(missing + 0x08), 0xFF);
  hw::ConfigWrite32(missing + 0x04, 0x00000007);
  EXPECT_FALSE(std::filesystem::exists(tree.devices() / "0000:05:00.0"));
  // A read the kernel cuts short (beyond the 64 bytes it shows to users other than root).
  tree.AddRaw(6, 0, 0, std::vector<std::uint8_t>(64, 0x11));
  EXPECT_EQ(hw::ConfigRead32(hw::ConfigAddress(0x80060000) + 0x3C), 0x11111111u);
  EXPECT_EQ(hw::ConfigRead32(hw::ConfigAddress(0x80060000) + 0x40), 0xFFFFFFFFu);
}

TEST_F(ConfigSpaceTest, WithTheLatchDisabledNothingIsReached) {
  platform_->Out32(0xCF8, 0x00021800);
  EXPECT_EQ(platform_->In32(0xCFC), 0xFFFFFFFFu);
  platform_->Out32(0xCFC, 0);
  EXPECT_EQ(tree.Config(2, 3, 0), CountingConfig());
}

TEST_F(ConfigSpaceTest, ThePciBiosAnswerComesFromTheKernelsList) {
  tree.AddRaw(0, 0, 0, std::vector<std::uint8_t>(256, 0));
  tree.AddRaw(7, 1, 2, std::vector<std::uint8_t>(256, 0));
  // Other domains are not seen, and neither is anything that is not a function's folder.
  std::filesystem::create_directories(tree.devices() / "0001:09:00.0");
  std::filesystem::create_directories(tree.devices() / "notes");
  const platform::PciBiosAnswer answer = platform_->PciBiosPresent();
  EXPECT_FALSE(answer.carry);
  EXPECT_EQ(answer.ah, 0);
  EXPECT_EQ(answer.edx, 0x20494350u);
  EXPECT_EQ(answer.al & 0x01, 0x01);  // mechanism #1
  EXPECT_EQ(answer.cl, 7);
}

TEST(ConfigSpace, NoListedFunctionIsNoPciBios) {
  DeviceTree tree;
  std::ostringstream screen;
  linuxpc::LinuxPlatform platform(tree.Settings(&screen));
  EXPECT_TRUE(platform.PciBiosPresent().carry);
}

}  // namespace
