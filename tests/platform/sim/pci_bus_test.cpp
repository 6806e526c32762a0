// The PCI bus as configuration mechanism #1 and real configuration registers present it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/platform/sim/hardware_fixture.h"

namespace {

using sim::Json;
using simtest::HardwareFixture;

// One display adapter at 01:03.0, returned as a fresh value that a test may change. Expected
// values below follow from these keys: class 0x030000 and revision 0x12 share a dword as
// 0x03000012. Keys left out take defaults, such as status 0x0210.
Json OneAdapter() {
  return Json{{"devices",
               {{{"bus", 1},
                 {"dev", 3},
                 {"id", "0x0010104A"},
                 {"class", "0x030000"},
                 {"revision", "0x12"},
                 {"command", 7},
                 {"bar0", "0xE0000008"},
                 {"bar1", "0xDFFFC000"},
                 {"agp", true},
                 {"eeprom", {{"chip", "0x351F"}}}}}}};
}

// The two low bits of the register number choose the byte lane of the data port, and the width
// chooses how many lanes are read. Register 0x06 read as a word is therefore the upper half of the
// dword 0x02100007 at 0x04.
TEST(PciBus, ConfigurationReadsThroughTheDataPortLanes) {
  HardwareFixture machine(OneAdapter());
  struct Case {
    int device, function, reg, width;
    std::uint32_t expected;
  };
  // The identity 0x0010104A lies in memory order as 4A, 10, 10, 00. A dword read starting at
  // register 0x01 gets 10, 10, 00 and one floating lane, which gives 0xFF001010.
  const Case cases[] = {
      {3, 0, 0x00, 4, 0x0010104A},
      {3, 0, 0x00, 2, 0x104A},
      {3, 0, 0x00, 1, 0x4A},
      {3, 0, 0x01, 1, 0x10},
      {3, 0, 0x02, 2, 0x0010},
      {3, 0, 0x03, 1, 0x00},
      {3, 0, 0x08, 4, 0x03000012},
      {3, 0, 0x0A, 2, 0x0300},
      {3, 0, 0x0B, 1, 0x03},
      {3, 0, 0x06, 2, 0x0210},
      {3, 0, 0x04, 4, 0x02100007},
      {3, 0, 0x10, 4, 0xE0000008},
      {3, 0, 0x14, 4, 0xDFFFC000},
      {3, 0, 0x34, 1, 0x60},
      {3, 0, 0x60, 2, 0x0002},
      {3, 0, 0x62, 1, 0x20},
      {3, 0, 0x3D, 1, 0x01},
      // A dword read at 0CFDh: the lanes past the register float high.
      {3, 0, 0x01, 4, 0xFF001010},
      // Nothing answers: a function that is not there, another device, another bus.
      {3, 1, 0x00, 4, 0xFFFFFFFF},
      {4, 0, 0x00, 4, 0xFFFFFFFF},
      {4, 0, 0x0A, 2, 0xFFFF},
      {4, 0, 0x0B, 1, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dev " + std::to_string(c.device) + " fn " + std::to_string(c.function) + " reg " +
                 std::to_string(c.reg) + " width " + std::to_string(c.width));
    EXPECT_EQ(machine.ConfigRead(1, c.device, c.function, c.reg, c.width), c.expected);
  }
  // The same device number on bus 0 finds nothing, so the bus number takes part in the match.
  EXPECT_EQ(machine.ConfigRead(0, 3, 0, 0x00), 0xFFFFFFFFu);
}

TEST(PciBus, TheAddressLatchNeedsItsEnableBitAndADwordWrite) {
  HardwareFixture machine(OneAdapter());
  // Bus 1, device 3, function 0, register 0 with the enable bit set is 0x80011800: 1 << 16, 3 <<
  // 11 and bit 31.
  const std::uint32_t address = HardwareFixture::ConfigAddress(1, 3, 0, 0);
  machine.Out(0xCF8, address & 0x7FFFFFFF, 4);
  // With the enable bit clear the data port selects no device, and the read floats high.
  EXPECT_EQ(machine.In(0xCFC, 4), 0xFFFFFFFFu);
  machine.Out(0xCFC, 0, 4);  // a write with the enable bit clear reaches nothing
  EXPECT_TRUE(machine.events.OfKind("cfg-write").empty());
  // Reserved bits 30-24 and bits 1-0 are not kept.
  machine.Out(0xCF8, address | 0x7F000003, 4);
  // 0xFF011803 was written and 0x80011800 comes back, so software that compares the latch with
  // what it wrote must leave the reserved bits 0.
  EXPECT_EQ(machine.In(0xCF8, 4), address);
  EXPECT_EQ(machine.In(0xCFC, 4), 0x0010104Au);
  // A byte write at 0CF8h is no latch write.
  machine.Out(0xCF8, 0x00, 1);
  // The byte would have cleared the register bits of the latch; the full address is still there
  // because only a dword write reaches it.
  EXPECT_EQ(machine.In(0xCF8, 4), address);
}

// A BAR shows its size by which address bits stick when all ones are written. For 128 MB these are
// bits 31-27, so BAR0 reads 0xF8000008 with its type bits, and 0xE3FC1234 shrinks to 0xE0000008.
TEST(PciBus, RegistersKeepOnlyTheirWritableBits) {
  struct Case {
    const char* what;
    int reg, width;
    std::uint32_t written, expected;  // expected: the dword holding reg afterwards
  };
  const Case cases[] = {
      {"identity is read-only", 0x00, 4, 0x12345678, 0x0010104A},
      {"class and revision are read-only", 0x08, 4, 0, 0x03000012},
      {"BAR0 answers its 128 MB size", 0x10, 4, 0xFFFFFFFF, 0xF8000008},
      {"BAR0 drops the bits below its size", 0x10, 4, 0xE3FC1234, 0xE0000008},
      {"BAR1 answers its 16 KB size", 0x14, 4, 0xFFFFFFFF, 0xFFFFC000},
      {"BAR1 drops bits 13-4", 0x14, 4, 0xDFFFE008, 0xDFFFC000},
      {"ROM BAR answers 128 KB and its enable bit", 0x30, 4, 0xFFFFFFFF, 0xFFFE0001},
      {"ROM BAR takes the window's base", 0x30, 4, 0xE3FC0001, 0xE3FC0001},
      {"a BAR the device lacks stays 0", 0x18, 4, 0xFFFFFFFF, 0},
      {"the command word takes its bits, status keeps its own", 0x04, 4, 0xFFFF0002, 0x02100002},
      {"a byte write to the command word", 0x04, 1, 0x00, 0x02100000},
      {"a word write to the status word clears no plain bit", 0x06, 2, 0x0010, 0x02100007},
      {"the capabilities pointer is read-only", 0x34, 4, 0, 0x00000060},
      {"interrupt line is writable, the pin is not", 0x3C, 4, 0xFFFFFFFF, 0x000001FF},
      {"the AGP capability's header is read-only", 0x60, 4, 0, 0x00200002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new machine, so the expected dword depends on one write alone.
    HardwareFixture machine(OneAdapter());
    machine.ConfigWrite(1, 3, 0, c.reg, c.written, c.width);
    // Masking the low two bits reads the whole dword around a narrow write, which shows that the
    // neighbouring bytes kept their values. The byte written at 0x04 and the word written at 0x06
    // rely on this.
    EXPECT_EQ(machine.ConfigRead(1, 3, 0, c.reg & 0xFC), c.expected);
  }
}

TEST(PciBus, ErrorBitsOfTheStatusWordClearWhenOneIsWritten) {
  Json description = OneAdapter();
  // This is the default 0x0210 plus bit 13, one of the error bits that a device sets and software
  // clears by writing 1.
  description["devices"][0]["status"] = "0x2210";  // received master abort
  HardwareFixture machine(description);
  // The upper half of this dword is 0, so it clears no error bit although it covers the status
  // word.
  machine.ConfigWrite(1, 3, 0, 0x04, 0x00000007);
  EXPECT_EQ(machine.ConfigRead(1, 3, 0, 0x06, 2), 0x2210u);
  // Bit 13 is written as 1 and clears, while the other ones in 0x2210 change nothing. A caller
  // that updates the command word by writing back the dword it read therefore loses the recorded
  // errors.
  machine.ConfigWrite(1, 3, 0, 0x04, 0x22100007);  // the dword written back as read
  EXPECT_EQ(machine.ConfigRead(1, 3, 0, 0x06, 2), 0x0210u);
}

TEST(PciBus, EveryDataWriteIsLoggedInOrder) {
  HardwareFixture machine(OneAdapter());
  machine.ConfigWrite(1, 3, 0, 0x30, 0xE3FC0001);
  machine.ConfigWrite(1, 3, 0, 0x04, 0x02100007);
  // A narrow write is logged under its own register number, 0x05, not under the dword 0x04 that
  // contains it.
  machine.ConfigWrite(1, 3, 0, 0x05, 0x01, 1);
  machine.ConfigWrite(0, 9, 2, 0x10, 0x1234);  // nobody there: still a bus cycle
  const auto writes = machine.events.OfKind("cfg-write");
  // This must stop the test on a mismatch, because the lines below index the four entries.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0]["bus"], 1);
  EXPECT_EQ(writes[0]["dev"], 3);
  EXPECT_EQ(writes[0]["fn"], 0);
  EXPECT_EQ(writes[0]["reg"], 0x30);
  EXPECT_EQ(writes[0]["value"], 0xE3FC0001u);
  // The width is logged only for narrower writes: the dword entry has no such key, while the byte
  // write below has 1. A reader of the log has to treat a missing width as 4.
  EXPECT_FALSE(writes[0].contains("width"));
  EXPECT_EQ(writes[1]["reg"], 0x04);
  EXPECT_EQ(writes[2]["reg"], 0x05);
  EXPECT_EQ(writes[2]["width"], 1);
  EXPECT_EQ(writes[3]["dev"], 9);
  EXPECT_EQ(writes[3]["fn"], 2);
}

// The answer holds the last bus number in cl. It comes from the described devices, 1 for an
// adapter on bus 1 and 0 for an empty machine, unless lastBus sets it. Without a PCI BIOS the
// carry is set and edx lacks the signature.
TEST(PciBus, BiosPresentAnswer) {
  struct Case {
    const char* what;
    Json description;
    bool carry;
    std::uint8_t ah, cl;
    std::uint32_t edx;
  };
  Json noBios = OneAdapter();
  noBios["pciBios"] = false;
  Json lastBus = OneAdapter();
  lastBus["lastBus"] = 5;
  const Case cases[] = {
      {"adapter on bus 1", OneAdapter(), false, 0x00, 1, sim::kPciSignature},
      {"no devices", Json::object(), false, 0x00, 0, sim::kPciSignature},
      {"last bus given", lastBus, false, 0x00, 5, sim::kPciSignature},
      {"no PCI BIOS", noBios, true, 0x81, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HardwareFixture machine(c.description);
    const platform::PciBiosAnswer answer = machine.hardware.PciBiosPresent();
    EXPECT_EQ(answer.carry, c.carry);
    EXPECT_EQ(answer.ah, c.ah);
    EXPECT_EQ(answer.cl, c.cl);
    EXPECT_EQ(answer.edx, c.edx);
  }
}

// A capability is described as offset, id, next offset and an optional word stored two bytes after
// the header. So {"0x40", 2, "0x60"} puts 0x6002 at 0x40, and the fourth element of {"0x60", 1, 0,
// "0x0002"} puts 0x0002 at 0x62.
TEST(PciBus, CapabilityListsAsDescribed) {
  struct Case {
    const char* what;
    Json device;  // merged into a plain display device
    std::uint16_t status;
    std::uint8_t pointer;
    std::vector<std::pair<int, std::uint16_t>> entries;  // offset, id | next << 8
  };
  // Status bit 4 and the pointer at 0x34 are filled in from the list unless the description gives
  // them. This lets cases describe awkward hardware: a list whose status bit is clear, or a chain
  // that loops from 0x48 to 0x44 and back.
  const Case cases[] = {
      {"none", Json::object(), 0x0200, 0x00, {}},
      {"AGP", {{"agp", true}}, 0x0210, 0x60, {{0x60, 0x0002}}},
      {"AGP elsewhere, linked to power management with its version word",
       {{"agp", true},
        {"agpOffset", "0x40"},
        {"capabilities", {{"0x40", 2, "0x60"}, {"0x60", 1, 0, "0x0002"}}}},
       0x0210,
       0x40,
       {{0x40, 0x6002}, {0x42, 0x0020}, {0x60, 0x0001}, {0x62, 0x0002}}},
      {"two-entry chain",
       {{"capabilities", {{"0x50", 1, "0x60"}, {"0x60", 2, 0}}}},
       0x0210,
       0x50,
       {{0x50, 0x6001}, {0x60, 0x0002}}},
      {"list with the status bit clear",
       {{"capabilities", {{0x50, 1, 0}}}, {"status", "0x0200"}},
       0x0200,
       0x50,
       {{0x50, 0x0001}}},
      {"cycle with its own pointer",
       {{"capabilities", {{0x44, 1, 0x48}, {0x48, 5, 0x44}}}, {"capabilitiesPointer", "0x48"}},
       0x0210,
       0x48,
       {{0x44, 0x4801}, {0x48, 0x4405}}},
      {"odd offset, list ending in 0xFF",
       {{"capabilities", {{0x43, 9, 0xFF}}}},
       0x0210,
       0x43,
       {{0x43, 0xFF09}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json device = {{"dev", 2}, {"id", "0x00BD1033"}, {"class", "0x030000"}};
    // Keys of the case replace those of the plain device, and new ones are added. No bus is given,
    // so the device answers on bus 0.
    device.update(c.device);
    HardwareFixture machine(Json{{"devices", {device}}});
    EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x06, 2), c.status);
    EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x34, 1), c.pointer);
    const auto& config = machine.hardware.bus().Find(0, 2, 0)->ConfigSpace();
    for (const auto& [offset, entry] : c.entries) {
      // The word is put together from single bytes because an offset may be odd: the entry at 0x43
      // spans bytes 0x43 and 0x44, which lie in different dwords.
      EXPECT_EQ(config[offset] | (config[offset + 1] << 8), entry) << offset;
    }
  }
}

// An I/O BAR sizes as real ones do: the address bits above its size, bit 0 set; bit 1 and
// the bits below the size stay 0.
TEST(PciBus, IoBarKeepsItsSizeAndTypeAndTheLatencyTimerItsValue) {
  Json device = {{"dev", 2},          {"id", "0x00BD1033"}, {"class", "0x030000"},
                 {"ioBar", "0xDC01"}, {"ioBarSize", 256},   {"latency", 64}};
  HardwareFixture machine(Json{{"devices", {device}}});
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x18), 0x0000DC01u);
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x0D, 1), 64u);
  machine.ConfigWrite(0, 2, 0, 0x18, 0xFFFFFFFF);
  // With 256 ports the low eight bits are not address bits, so all ones read back as 0xFFFFFF00
  // plus the I/O type bit.
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x18), 0xFFFFFF01u);
  machine.ConfigWrite(0, 2, 0, 0x18, 0x0000E0FE);
  // 0xE0FE loses everything below 256, which leaves 0xE000, and bit 0 reads 1 although 0 was
  // written.
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x18), 0x0000E001u);
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x1C), 0u);
}

TEST(PciBus, FunctionZeroOfAMultiFunctionDeviceSaysSo) {
  HardwareFixture machine(Json{{"devices",
                                {{{"dev", 2}, {"id", 0x11112222}, {"class", 0x030000}},
                                 {{"dev", 2}, {"fn", 1}, {"id", 0x11113333}, {"class", 0x038000}},
                                 {{"dev", 4}, {"fn", 1}, {"id", 0x11114444}}}}});
  // Bit 7 of the header type tells a scanning program to look beyond function 0. It is set because
  // the description holds a second function for device 2; function 1 itself does not carry it.
  EXPECT_EQ(machine.ConfigRead(0, 2, 0, 0x0E, 1), 0x80u);
  EXPECT_EQ(machine.ConfigRead(0, 2, 1, 0x0E, 1), 0x00u);
  // A device that answers only at function 1 is there, at function 1 only.
  EXPECT_EQ(machine.ConfigRead(0, 4, 0, 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(machine.ConfigRead(0, 4, 1, 0x00), 0x11114444u);
}

TEST(PciBus, DescriptionsThatNoHardwareHasAreRefused) {
  struct Case {
    const char* what;
    Json device;
    const char* field;  // named in the message
  };
  // Text needs the 0x prefix to count as a number, so "E0000008" is refused although its
  // characters are hexadecimal digits. Keys are matched by case, so bar0size is unknown, and a
  // capability at 0x30 falls within the 64-byte header.
  const Case cases[] = {
      {"device number above 31", {{"dev", 32}, {"id", 1}}, "devices[0].dev"},
      {"function above 7", {{"fn", 8}, {"id", 1}}, "devices[0].fn"},
      {"no identity", {{"dev", 1}}, "devices[0]"},
      {"vendor 0xFFFF", {{"id", "0x0000FFFF"}}, "devices[0].id"},
      {"BAR size not a power of two", {{"id", 1}, {"bar0", 0}, {"bar0Size", 3000}}, "bar0Size"},
      {"a word where a number belongs", {{"id", "E0000008"}}, "devices[0].id"},
      {"a negative number", {{"id", 1}, {"bus", -1}}, "devices[0].bus"},
      {"bus above 255", {{"id", 1}, {"bus", 256}}, "devices[0].bus"},
      {"unknown part", {{"id", 1}, {"eeprom", {{"chip", "0x1234"}}}}, "eeprom.chip"},
      {"misspelt key", {{"id", 1}, {"bar0size", 16}}, "devices[0].bar0size"},
      {"capability inside the header",
       {{"id", 1}, {"capabilities", {{0x30, 2, 0}}}},
       "capabilities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      HardwareFixture machine(Json{{"devices", {c.device}}});
      // Reached only when the constructor accepts the description. Only std::invalid_argument is
      // caught below, so another exception type fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
  }
  // Neither device gives a bus, device or function number, so both take the defaults and collide.
  EXPECT_THROW(HardwareFixture(Json{{"devices", {{{"id", 1}}, {{"id", 2}}}}}),
               std::invalid_argument);  // two devices at 00:00.0
}

}  // namespace
