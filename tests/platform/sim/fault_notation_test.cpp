/*
 * Checks the text notation for injected faults, which sim::ParseFault turns into a Fault or
 * refuses with std::invalid_argument. One table pairs accepted texts with the fields they must
 * give, and another lists texts that must throw. The last test ties the parser's error message and
 * the lookups by kind to the rows of sim::FaultKinds().
 */
#include "platform/sim/fault_notation.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/sim/fault_table.h"

namespace {

using sim::Fault;
using sim::FaultKind;
using sim::PciLocation;

// One accepted text and the Fault it must give. Rows fill the members by position, so a reordered
// member needs every row changed. Fields that a text leaves out are compared too: times defaults
// to 1, numbers to 0, the name to empty and the adapter to none.
struct GoodFault {
  const char* text;
  FaultKind kind;
  std::uint32_t offset;
  int times;
  std::uint8_t value;
  std::uint64_t bytes;
  const char* name;
  // 0 means that the text gave no count. A written 0 is refused, so the two cases cannot be
  // confused.
  int nth;
  std::optional<PciLocation> adapter;
};

TEST(FaultNotationTest, ReadsEveryKindWithItsDefaults) {
  // Offsets may be decimal or 0x hex, while the adapter after @ is hex without a prefix: 0a:1f.7
  // gives 0x0A, 0x1F and 7. For open-fail only a trailing number is split off, so A:\NEW.ROM:3
  // gives the name A:\NEW.ROM and nth 3.
  const GoodFault cases[] = {
      {"page-fail:0x1F80", FaultKind::kPageFail, 0x1F80, 1, 0, 0, "", 0, {}},
      {"page-fail:384:2", FaultKind::kPageFail, 384, 2, 0, 0, "", 0, {}},
      {"page-fail:0:always", FaultKind::kPageFail, 0, Fault::kAlways, 0, 0, "", 0, {}},
      {"page-fail:0x1ffff:1@01:00.0", FaultKind::kPageFail, 0x1FFFF, 1, 0, 0, "", 0,
       PciLocation{1, 0, 0}},
      {"stuck:0x48:0xFF", FaultKind::kStuck, 0x48, 1, 0xFF, 0, "", 0, {}},
      {"stuck:7:0@0a:1f.7", FaultKind::kStuck, 7, 1, 0, 0, "", 0, PciLocation{0x0A, 0x1F, 7}},
      {"disk-full:65536", FaultKind::kDiskFull, 0, 1, 0, 65536, "", 0, {}},
      {"disk-full:0", FaultKind::kDiskFull, 0, 1, 0, 0, "", 0, {}},
      {"open-fail:VBXXXXXX", FaultKind::kOpenFail, 0, 1, 0, 0, "VBXXXXXX", 0, {}},
      {"open-fail:VBXXXXXX:2", FaultKind::kOpenFail, 0, 1, 0, 0, "VBXXXXXX", 2, {}},
      // A drive prefix and an @ are part of the name.
      {"open-fail:A:\\NEW.ROM:3", FaultKind::kOpenFail, 0, 1, 0, 0, "A:\\NEW.ROM", 3, {}},
      {"open-fail:A:\\NEW@.ROM", FaultKind::kOpenFail, 0, 1, 0, 0, "A:\\NEW@.ROM", 0, {}},
      {"power-off:512", FaultKind::kPowerOff, 512, 1, 0, 0, "", 0, {}},
      {"power-off:1023@00:02.0", FaultKind::kPowerOff, 1023, 1, 0, 0, "", 0, PciLocation{0, 2, 0}},
      {"write-protect", FaultKind::kWriteProtect, 0, 1, 0, 0, "", 0, {}},
      {"write-protect@00:03.0", FaultKind::kWriteProtect, 0, 1, 0, 0, "", 0, PciLocation{0, 3, 0}},
      {"erase-fail", FaultKind::kEraseFail, 0, 1, 0, 0, "", 0, {}},
      {"erase-fail:3", FaultKind::kEraseFail, 0, 3, 0, 0, "", 0, {}},
      {"erase-fail:always@00:03.0", FaultKind::kEraseFail, 0, Fault::kAlways, 0, 0, "", 0,
       PciLocation{0, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Fault fault = sim::ParseFault(c.text);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.offset, c.offset);
    EXPECT_EQ(fault.times, c.times);
    EXPECT_EQ(fault.value, c.value);
    EXPECT_EQ(fault.bytes, c.bytes);
    EXPECT_EQ(fault.name, c.name);
    EXPECT_EQ(fault.nth, c.nth);
    EXPECT_EQ(fault.adapter, c.adapter);
  }
}

TEST(FaultNotationTest, RefusesWhatItCannotRead) {
  // Several rows sit one past an accepted limit: 0x20000 against 0x1ffff, 1024 against 1023, 0x100
  // against 0xFF.
  const char* cases[] = {
      "",
      "page-fault:0",       // unknown kind
      "page-fail",          // no offset
      "page-fail:0x20000",  // past the EEPROM
      "page-fail:12:0",     // fails no time at all
      "page-fail:12:sometimes",
      "page-fail:12:1:1",
      "page-fail:-1",
      "stuck:0x48",  // no value
      "stuck:0x48:0x100",
      "disk-full:lots",
      "disk-full:",
      "open-fail",
      "open-fail:",
      "open-fail::2",
      "open-fail:VBXXXXXX:0",  // NTH counts from 1
      "power-off:1024",
      "power-off:",
      "write-protect:1",
      "write-protect@00:20.0",  // device past 1f
      "write-protect@00:01",    // no function
      "stuck:1:2@zz:00.0",
      "erase-fail:0",  // fails no time at all
      "erase-fail:1:1",
      "erase-fail:sometimes",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(sim::ParseFault(text), std::invalid_argument);
  }
}

// The table is the one list of kinds: the names in fault events and the kinds that an
// unknown kind's message offers both come from it.
TEST(FaultNotationTest, EveryKindIsOneRowOfTheTable) {
  std::string message;
  try {
    sim::ParseFault("no-such-fault");
  } catch (const std::invalid_argument& error) {
    message = error.what();
  }
  for (const sim::FaultKindRow& row : sim::FaultKinds()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(sim::FaultKindName(row.kind), row.name);
    // Any reach other than kDisk counts as an EEPROM fault, so a row with a new reach would have
    // to as well.
    EXPECT_EQ(sim::IsEepromFault(row.kind), row.reach != sim::FaultReach::kDisk);
    EXPECT_NE(message.find(std::string(row.name)), std::string::npos) << message;
  }
  // A match would mean that a separator was written before the first name in the list.
  EXPECT_EQ(message.find("(, "), std::string::npos);
  EXPECT_EQ(message.back(), ')');
}

}  // namespace
