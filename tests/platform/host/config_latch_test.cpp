/*
 * Checks the address latch of PCI configuration mechanism 1 at port CF8h and the translation of
 * data port accesses, CFCh to CFFh, into bus, device, function and register. Set stores a masked
 * value, Decode combines it with a port and width, and Write does one or the other depending on
 * the port. The latch is state between calls: a data access reaches the function that the last
 * full-width latch write selected.
 */
#include "platform/host/config_latch.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigLatch, KeepsOnlyTheEnableBitAndTheAddressFields) {
  host::ConfigLatch latch;
  EXPECT_FALSE(latch.enabled());
  latch.Set(0xFFFFFFFF);
  EXPECT_EQ(latch.value(), 0x80FFFFFCu);  // reserved bits 30-24 and bits 1-0 dropped
  EXPECT_TRUE(latch.enabled());
  EXPECT_TRUE(host::ConfigLatch::IsLatchAccess(0x0CF8, 4));
  for (const auto& [port, width] : {std::pair{0x0CF8, 1}, {0x0CF8, 2}, {0x0CF9, 4}, {0x0CFC, 4}}) {
    EXPECT_FALSE(host::ConfigLatch::IsLatchAccess(static_cast<std::uint16_t>(port), width))
        << std::hex << port << " " << width;
  }
}

TEST(ConfigLatch, DecodesADataPortAccessIntoItsConfigurationAccess) {
  // In the third row 0x8000A83C holds device 21 in bits 15-11 and register 3Ch; port CFEh adds 2,
  // giving 3Eh.
  const struct {
    std::uint32_t latch;
    std::uint16_t port;
    int width;
    std::uint8_t bus, device, function, reg;
    // The width left after the cut at the dword's end: from CFDh three bytes remain, so a request
    // for 4 becomes 3.
    int accessWidth;
  } cases[] = {
      {0x80010000, 0x0CFC, 4, 1, 0, 0, 0x00, 4},  // 01:00.0, identity dword
      {0x80FFFFFC, 0x0CFC, 4, 0xFF, 31, 7, 0xFC, 4},
      {0x8000A83C, 0x0CFE, 2, 0, 21, 0, 0x3E, 2},  // 00:15.0, upper word of 3Ch
      {0x80010004, 0x0CFD, 1, 1, 0, 0, 0x05, 1},
      {0x80010004, 0x0CFD, 4, 1, 0, 0, 0x05, 3},  // cut at the end of the dword
      {0x80010004, 0x0CFF, 2, 1, 0, 0, 0x07, 1},
      {0x80020130, 0x0CFC, 1, 2, 0, 1, 0x30, 1},
  };
  for (const auto& c : cases) {
    host::ConfigLatch latch;
    latch.Set(c.latch);
    const auto access = latch.Decode(c.port, c.width);
    ASSERT_TRUE(access.has_value()) << std::hex << c.latch << " " << c.port;
    EXPECT_EQ(access->bus, c.bus) << std::hex << c.latch;
    EXPECT_EQ(access->device, c.device) << std::hex << c.latch;
    EXPECT_EQ(access->function, c.function) << std::hex << c.latch;
    EXPECT_EQ(access->reg, c.reg) << std::hex << c.latch << " " << c.port;
    EXPECT_EQ(access->width, c.accessWidth) << std::hex << c.port << " " << c.width;
  }
}

TEST(ConfigLatch, DecodesNothingWithoutTheEnableBitOrOutsideTheDataPorts) {
  host::ConfigLatch latch;
  latch.Set(0x00010000);
  EXPECT_FALSE(latch.Decode(0x0CFC, 4).has_value());
  // With the enable bit set, only the port can make the decoding fail; CFBh and D00h are the
  // direct neighbours of the data ports.
  latch.Set(0x80010000);
  for (std::uint16_t port : {0x0CF8, 0x0CFB, 0x0D00, 0x0000}) {
    EXPECT_FALSE(latch.Decode(port, 1).has_value()) << std::hex << port;
  }
}

TEST(ConfigLatch, AWriteSetsTheLatchOrReachesTheFunctionItSelects) {
  host::ConfigLatch latch;
  EXPECT_FALSE(latch.Write(0x0CF8, 0x80010004, 4).has_value());  // the latch, no function
  EXPECT_EQ(latch.value(), 0x80010004u);
  EXPECT_FALSE(latch.Write(0x0CF8, 0x80020000, 2).has_value());  // too narrow for the latch
  EXPECT_FALSE(latch.Write(0x0CF8, 0x80020000, 1).has_value());
  EXPECT_EQ(latch.value(), 0x80010004u);
  // The latch still selects register 04h, and port CFEh adds 2.
  const auto access = latch.Write(0x0CFE, 0x1234, 2);
  ASSERT_TRUE(access.has_value());
  EXPECT_EQ(access->bus, 1);
  EXPECT_EQ(access->reg, 0x06);
  EXPECT_EQ(access->width, 2);
  EXPECT_EQ(latch.value(), 0x80010004u);  // a data write leaves the latch as it was
  latch.Write(0x0CF8, 0x00010004, 4);
  EXPECT_FALSE(latch.Write(0x0CFC, 0, 4).has_value());  // the enable bit is clear
}

}  // namespace
