// The EEPROM command protocol against the simulated flash parts: identification, erase, both
// programming methods, the data poll and its bounds, and the faults the parts catch.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hw/flash_access.h"
#include "hw/flash_commands.h"
#include "hw/flash_poll.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "tests/hw/hw_machine.h"
#include "tests/support/simulated_parts.h"

namespace hwtest {
namespace {

// Device tests put a known image into a simulated part, call the hw routines on it, and compare
// the resulting bus traffic with literal command sequences. A test saves the length of the
// recorder's access list in from, makes the call, and reads the later entries back as window
// offsets, bytes and delays; simulator events and a full read of the window show what the part
// did. The hw routines share global state: hw::romWindow, set when the adapter is opened, and
// hw::flashProfile, set by identification. ProgramPage is called between QuiesceCard and
// ResumeCard, while EraseEeprom is called without them.
constexpr std::uint32_t kWindowSize = 0x20000;
constexpr std::uint32_t kPage = 128;

using Stores = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// An image with the expansion-ROM signature and bytes that differ from page to page.
std::vector<std::uint8_t> SignedImage(std::uint32_t seed = 1) {
  // A linear congruential generator fills the window, so one seed gives the same image each time
  // and another seed gives different contents. Bytes come from bits 16 to 23 because the low bits
  // of such a generator repeat with short periods.
  std::vector<std::uint8_t> image(kWindowSize);
  std::uint32_t x = seed;
  for (auto& byte : image) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  // The signature goes in after the fill, which would overwrite it. Read as a little-endian word
  // these two bytes are 0xAA55, the identifier that a part ignoring the identify command appears
  // to have.
  image[0] = 0x55;
  image[1] = 0xAA;
  return image;
}

// Copies one page. The caller must keep offset + kPage within the image, since nothing is checked
// here; the highest offset used is 0x1FF80, whose page ends exactly at 0x20000.
std::vector<std::uint8_t> PageOf(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
  return {image.begin() + offset, image.begin() + offset + kPage};
}

// The three-store prefix of a command: two unlock bytes, then the command byte at the first unlock
// address again. With 0x5555, 0x2AAA and 0xA0 it gives 5555=AA, 2AAA=55, 5555=A0.
Stores CommandStores(std::uint32_t a1, std::uint32_t a2, std::uint8_t command) {
  return {{a1, 0xAA}, {a2, 0x55}, {a1, command}};
}

// Joins expected sequences in bus order. The left side is taken by value, so the caller's list
// stays as it was.
Stores operator+(Stores a, const Stores& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FlashTest : public HwMachineTest {
 protected:
  // One adapter at 01:00.0 with this part holding this image, opened as the card procedure
  // opens it.
  void BuildWithChip(const std::string& chip, const std::vector<std::uint8_t>& image) {
    // The image has to be on disk under the name card.rom, which Adapter() puts in the
    // description, before Build() sets the machine up.
    std::filesystem::create_directories(folder() / "machine");
    testsupport::WriteHostFile(folder() / "machine" / "card.rom", image);
    sim::Json adapter = Adapter(1, 0, 0x0010104A, chip.c_str());
    Build(sim::Json::array({adapter}));
    OpenAdapter();
  }

  // Reads the window through the program's own accessor, so these 0x8000 dword loads land in the
  // recorder too. Take a new from index after calling it, or they count as traffic of the next
  // operation.
  std::vector<std::uint8_t> ReadWindow() {
    std::vector<std::uint8_t> bytes(kWindowSize);
    for (std::uint32_t offset = 0; offset < kWindowSize; offset += 4) {
      // Each dword is split with its lowest byte first: 0x44332211 becomes 11, 22, 33, 44 at
      // rising offsets.
      const std::uint32_t dword = hw::ReadRomDword(hw::RomOffset(offset));
      for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(dword >> (8 * i));
    }
    return bytes;
  }

  // Recorded addresses are linear, so the test is against the current mapping in hw::romWindow;
  // the end is exclusive. It makes sense only for loads and stores, because other kinds keep ports
  // or physical addresses in the same field.
  bool InWindow(const Access& access) {
    return access.address >= hw::romWindow.rom && access.address < hw::romWindow.rom + kWindowSize;
  }

  // Stores outside the window are left out, so traffic to the rest of the card does not disturb
  // the comparison. Inside it a store must be one byte wide; a wider one fails here even if its
  // address and value look right.
  Stores RomStores(std::size_t from) {
    Stores stores;
    for (const auto& access : recorder().Of(Access::kStore, from)) {
      if (!InWindow(access))
        continue;
      EXPECT_EQ(access.width, 1);
      stores.emplace_back(static_cast<std::uint32_t>(access.address - hw::romWindow.rom),
                          static_cast<std::uint8_t>(access.value));
    }
    return stores;
  }

  std::vector<std::uint32_t> RomLoadOffsets(std::size_t from) {
    std::vector<std::uint32_t> offsets;
    for (const auto& access : recorder().Of(Access::kLoad, from)) {
      if (InWindow(access))
        offsets.push_back(static_cast<std::uint32_t>(access.address - hw::romWindow.rom));
    }
    return offsets;
  }

  // Recorder::DelayMs keeps the milliseconds in the value field. Unlike the ROM lists this one has
  // no address filter, so a delay from any part of the operation shows up.
  std::vector<std::uint32_t> Delays(std::size_t from) {
    std::vector<std::uint32_t> delays;
    for (const auto& access : recorder().Of(Access::kDelay, from))
      delays.push_back(access.value);
    return delays;
  }

  std::vector<sim::Json> FlashOps(const std::string& op) {
    std::vector<sim::Json> ops;
    for (const auto& event : Events("flash")) {
      if (event["op"] == op)
        ops.push_back(event);
    }
    return ops;
  }
};

using testsupport::SimulatedPart;

// GoogleTest accepts only letters, digits and underscores in these names, so a chip name must stay
// within them, as 0x351F does.
std::string PartName(const testing::TestParamInfo<SimulatedPart>& info) {
  return info.param.chip;
}

// The profiles chosen for the parts known today, by the identifier read.
TEST(EepromParts, TheKnownPartsHaveTheirProfiles) {
  constexpr hw::FlashProfile kStandard = {10, 11932, hw::RomOffset(0x5555), hw::RomOffset(0x2AAA)};
  const struct {
    hw::EepromId id;
    hw::FlashProfile profile;
    std::uint32_t exitWaitMs;
    bool byteMethod;
  } cases[] = {
      {0x351F, {20, 23864, hw::RomOffset(0x5555), hw::RomOffset(0x2AAA)}, 20, false},
      {0x2320, {0, 11932, hw::RomOffset(0x555), hw::RomOffset(0x2AA)}, 1, true},
      {0x08BF, kStandard, 10, false},
      {0x9FDF, kStandard, 10, false},
      {0xAA55, kStandard, 10, false},
      {0x1234, kStandard, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // 0x1234 stands for an identifier without a row of its own: the lookup still returns a usable
    // part, with the standard profile and the page method.
    const hw::EepromPart& part = hw::EepromPartOf(c.id);
    EXPECT_EQ(part.profile.pageDelayMs, c.profile.pageDelayMs);
    EXPECT_EQ(part.profile.pollLimit, c.profile.pollLimit);
    EXPECT_EQ(part.profile.firstUnlockAddress, c.profile.firstUnlockAddress);
    EXPECT_EQ(part.profile.secondUnlockAddress, c.profile.secondUnlockAddress);
    EXPECT_EQ(part.identifyExitWaitMs, c.exitWaitMs);
    EXPECT_EQ(hw::ProgramsByteByByte(c.id), c.byteMethod);
  }
}

// The program's table against the simulator's datasheet models: every part the program knows
// is modelled (the signature stands for the parts that answer no command), and every modelled
// part is driven at its own unlock addresses by the method its datasheet gives.
TEST(EepromParts, AgreeWithTheModelledParts) {
  const auto modelled = testsupport::SimulatedParts();
  // First direction, from the program's table to the models. The loop after it goes the other way,
  // so a row added on one side alone is noticed.
  for (const auto& part : hw::kEepromParts) {
    SCOPED_TRACE(part.id);
    EXPECT_TRUE(std::any_of(modelled.begin(), modelled.end(), [&](const SimulatedPart& m) {
      return m.id == part.id;
    })) << "a part without a model is never driven by the tests";
  }
  for (const auto& m : testsupport::ProgrammableParts()) {
    SCOPED_TRACE(m.chip);
    const hw::EepromPart& part = hw::EepromPartOf(m.id);
    // The lookup answers for unknown identifiers as well, so only a matching id proves that the
    // row really belongs to this part.
    EXPECT_EQ(part.id, m.id) << "the program has no row for a modelled part";
    EXPECT_TRUE(hw::IsAcceptedEeprom(m.id));
    EXPECT_EQ(part.profile.firstUnlockAddress.value, m.variant->unlockFirst);
    EXPECT_EQ(part.profile.secondUnlockAddress.value, m.variant->unlockSecond);
    // A part that can only clear bits cannot turn a stored 0x00 into 0xFF by programming. That one
    // property therefore has to select both the byte method and an erase before the upload.
    EXPECT_EQ(hw::ProgramsByteByByte(m.id), m.clearsBitsOnly);
    EXPECT_EQ(hw::ErasesBeforeUpload(m.id), m.clearsBitsOnly);
  }
  EXPECT_TRUE(hw::IsAcceptedEeprom(testsupport::kRomSignatureId));
  // Having a profile is not the same as being accepted: 0x1234 gets the standard profile above and
  // is still refused here.
  EXPECT_FALSE(hw::IsAcceptedEeprom(0x1234));
  EXPECT_FALSE(hw::IsAcceptedEeprom(0xFFFF));
}

// Runs over all simulated parts. Tests that dereference variant take their parts from
// ProgrammableParts() instead.
class FlashVariantTest : public FlashTest, public testing::WithParamInterface<SimulatedPart> {};

TEST_P(FlashVariantTest, IdentifiesThePartAndChoosesItsProfile) {
  const SimulatedPart& v = GetParam();
  const hw::EepromPart& expected = hw::EepromPartOf(v.id);
  const auto image = SignedImage();
  BuildWithChip(v.chip, image);
  // As a byte-program part on an earlier adapter left it.
  hw::flashProfile = {0, 11932, hw::RomOffset(0x555), hw::RomOffset(0x2AA)};
  // Taken after the adapter is open, so finding and mapping it is not counted as part of
  // identification.
  const std::size_t from = recorder().accesses.size();

  EXPECT_EQ(hw::IdentifyEeprom(), v.id);
  EXPECT_EQ(hw::flashProfile.pageDelayMs, expected.profile.pageDelayMs);
  EXPECT_EQ(hw::flashProfile.pollLimit, expected.profile.pollLimit);
  EXPECT_EQ(hw::flashProfile.firstUnlockAddress, expected.profile.firstUnlockAddress);
  EXPECT_EQ(hw::flashProfile.secondUnlockAddress, expected.profile.secondUnlockAddress);

  // Whatever the part, identification unlocks at 0x5555/0x2AAA.
  EXPECT_EQ(RomStores(from), CommandStores(0x5555, 0x2AAA, 0xF0) +
                                 CommandStores(0x5555, 0x2AAA, 0x90) +
                                 CommandStores(0x5555, 0x2AAA, 0xF0));
  // The identifier is made of just two byte loads, offset 0 giving the low half: an image starting
  // 55 AA reads as 0xAA55 when the part ignores the command.
  EXPECT_EQ(RomLoadOffsets(from), (std::vector<std::uint32_t>{0, 1}));
  // The first wait is the same for all parts, since the part is still unknown. The second comes
  // from the row just looked up, for example 1 ms for 0x2320 and 20 ms for 0x351F.
  EXPECT_EQ(Delays(from), (std::vector<std::uint32_t>{20, expected.identifyExitWaitMs}));
  for (const auto& event : Events("flash"))
    EXPECT_FALSE(event["running"].get<bool>());
  // The list must be known to be non-empty before back() is used on it.
  ASSERT_FALSE(Events("screen").empty());
  EXPECT_TRUE(Events("screen").back()["on"].get<bool>());
  ASSERT_FALSE(Events("adapter").empty());
  EXPECT_TRUE(Events("adapter").back()["running"].get<bool>());
  // The part is back in read mode.
  EXPECT_EQ(hw::ReadRomWord(hw::RomOffset(0)), 0xAA55);
  // Offset 0 alone proves little, because the signature read there equals the identifier of a
  // silent part; a byte from the middle of the image is checked as well.
  EXPECT_EQ(hw::ReadRomByte(hw::RomOffset(0x1234)), image[0x1234]);
}

INSTANTIATE_TEST_SUITE_P(Parts, FlashVariantTest, testing::ValuesIn(testsupport::SimulatedParts()),
                         PartName);

class FlashProgrammingTest : public FlashTest, public testing::WithParamInterface<SimulatedPart> {};

TEST_P(FlashProgrammingTest, ErasesAndProgramsPagesWithTheExactSequences) {
  const SimulatedPart& v = GetParam();
  BuildWithChip(v.chip, SignedImage(1));
  // Identification must come first: it loads the profile from which the erase and page routines
  // take their unlock addresses, delay and poll limit.
  ASSERT_EQ(hw::IdentifyEeprom(), v.id);
  // The part's own unlock addresses, as its datasheet gives them.
  const std::uint32_t a1 = v.variant->unlockFirst;
  const std::uint32_t a2 = v.variant->unlockSecond;

  std::size_t from = recorder().accesses.size();
  ASSERT_EQ(hw::EraseEeprom(), 1);
  const Stores reset = {{a1, 0xAA}, {a2, 0x55}, {0x0000, 0xF0}};  // 0xF0 at 0, not at a1
  EXPECT_EQ(RomStores(from), CommandStores(a1, a2, 0x80) + CommandStores(a1, a2, 0x10) + reset);
  // Completion is polled at offset 0 only, and without fixed delays; the poll itself has to notice
  // when the erase is done.
  for (std::uint32_t offset : RomLoadOffsets(from))
    EXPECT_EQ(offset, 0u);
  EXPECT_TRUE(Delays(from).empty());
  EXPECT_EQ(ReadWindow(), std::vector<std::uint8_t>(kWindowSize, 0xFF));
  EXPECT_TRUE(Events("adapter").back()["running"].get<bool>()) << "erase resumes the adapter";

  const auto newImage = SignedImage(2);
  hw::QuiesceCard(hw::romWindow);
  // The first page, its neighbour and the last one: 0x1FF80 + 0x80 = 0x20000, the end of the
  // window. Page 0x100 stays unwritten, so that a store running past page 0x80 would show up
  // below.
  for (std::uint32_t offset : {0x00000u, 0x00080u, 0x1FF80u}) {
    SCOPED_TRACE(offset);
    const auto page = PageOf(newImage, offset);
    from = recorder().accesses.size();
    ASSERT_EQ(hw::ProgramPage(page.data(), hw::RomOffset(offset), v.id), 1);
    Stores expected;
    if (v.clearsBitsOnly) {
      // The byte method repeats the whole command for each byte, then sends one 0xF0 at offset 0:
      // 128 * 4 + 1 = 513 stores per page.
      for (std::uint32_t i = 0; i < kPage; ++i) {
        expected = expected + CommandStores(a1, a2, 0xA0) + Stores{{offset + i, page[i]}};
      }
      expected = expected + Stores{{0x0000, 0xF0}};
      EXPECT_TRUE(Delays(from).empty());
    } else {
      // The page method sends one command and then the 128 bytes, 131 stores in all, with no
      // closing 0xF0.
      expected = CommandStores(a1, a2, 0xA0);
      for (std::uint32_t i = 0; i < kPage; ++i)
        expected.emplace_back(offset + i, page[i]);
      EXPECT_EQ(Delays(from),
                std::vector<std::uint32_t>{hw::EepromPartOf(v.id).profile.pageDelayMs});
      // The 131 stores go out back to back: nothing else between the first and the last.
      const auto& all = recorder().accesses;
      // Loads and delays count here as much as stores. A read in the middle of a page load starts
      // the write cycle early and loses the remaining bytes, as
      // ThePartsCatchAPageLoadBrokenByARead shows.
      for (std::size_t i = from; i < from + 131; ++i)
        EXPECT_EQ(all[i].kind, Access::kStore);
      // After the page delay the poll looks only at the last byte loaded, for page 0x80 at offset
      // 0xFF.
      for (std::uint32_t load : RomLoadOffsets(from))
        EXPECT_EQ(load, offset + kPage - 1);
    }
    EXPECT_EQ(RomStores(from), expected);
  }
  hw::ResumeCard(hw::romWindow);

  const auto window = ReadWindow();
  for (std::uint32_t offset : {0x00000u, 0x00080u, 0x1FF80u}) {
    EXPECT_EQ(PageOf(window, offset), PageOf(newImage, offset)) << offset;
  }
  EXPECT_EQ(PageOf(window, 0x100), std::vector<std::uint8_t>(kPage, 0xFF));
  for (const auto& event : FlashOps("program")) {
    EXPECT_TRUE(event["ok"].get<bool>());
    EXPECT_FALSE(event["running"].get<bool>());
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, FlashProgrammingTest,
                         testing::ValuesIn(testsupport::ProgrammableParts()), PartName);

TEST_F(FlashTest, ByteProgramPartEraseOfSecondsCompletes) {
  BuildWithChip("0x2320", SignedImage());
  ASSERT_EQ(hw::IdentifyEeprom(), 0x2320);
  const std::uint64_t start = NowUs();
  EXPECT_EQ(hw::EraseEeprom(), 1);
  // The erase lasts at least two seconds, twice the bound a page-write part gets at the standard
  // limit. It can succeed only because identification selected the longer bound for this part.
  EXPECT_GE(NowUs() - start, 2000000u);
  EXPECT_EQ(hw::ReadRomDword(hw::RomOffset(0)), 0xFFFFFFFFu);
  ASSERT_EQ(FlashOps("erase").size(), 1u);
  EXPECT_TRUE(FlashOps("erase")[0]["ok"].get<bool>());
}

// IdentifyEeprom is deliberately not called, so ProgramPage works with the profile that SetUp()
// restored. The id argument does not load the part's own profile: the delay seen is 20 ms, whereas
// the row for 0x08BF has 10.
TEST_F(FlashTest, BeforeAnyIdentificationTheStartProfileIsUsed) {
  BuildWithChip("0x08BF", std::vector<std::uint8_t>(kWindowSize, 0xFF));
  const auto page = PageOf(SignedImage(), 0x400);
  hw::QuiesceCard(hw::romWindow);
  const std::size_t from = recorder().accesses.size();
  EXPECT_EQ(hw::ProgramPage(page.data(), hw::RomOffset(0x400), 0x08BF), 1);
  EXPECT_EQ(RomStores(from).front(), (std::pair<std::uint32_t, std::uint8_t>{0x5555, 0xAA}));
  EXPECT_EQ(RomStores(from)[1], (std::pair<std::uint32_t, std::uint8_t>{0x2AAA, 0x55}));
  EXPECT_EQ(Delays(from), std::vector<std::uint32_t>{20});
}

TEST_F(FlashTest, EachAccessorMakesOneAccessOfItsWidth) {
  const auto image = SignedImage();
  BuildWithChip("0x351F", image);
  const platform::LinearAddress rom = hw::romWindow.rom;
  struct Case {
    std::uint32_t offset;
    int width;
  };
  // The cases include both ends of the range, where 0x1FFFC + 4 is exactly the window size, and
  // two unaligned offsets, which must not be split into smaller accesses.
  for (const Case& c : {Case{0x1FFFF, 1}, Case{0x0003, 2}, Case{0x1FFFC, 4}, Case{0x0101, 4}}) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " width " << c.width);
    const std::size_t from = recorder().accesses.size();
    std::uint32_t value = 0;
    std::uint32_t expected = 0;
    // Going from the highest byte down builds the little-endian value: for offset 3 and width 2 it
    // is image[4] << 8 | image[3].
    for (int i = c.width - 1; i >= 0; --i)
      expected = (expected << 8) | image[c.offset + i];
    if (c.width == 1)
      value = hw::ReadRomByte(hw::RomOffset(c.offset));
    if (c.width == 2)
      value = hw::ReadRomWord(hw::RomOffset(c.offset));
    if (c.width == 4)
      value = hw::ReadRomDword(hw::RomOffset(c.offset));
    EXPECT_EQ(value, expected);
    // The count matters as much as the value, because a flash part sees each bus cycle: an extra
    // load can end a page load.
    ASSERT_EQ(recorder().accesses.size(), from + 1);
    const Access& access = recorder().accesses.back();
    EXPECT_EQ(access.kind, Access::kLoad);
    EXPECT_EQ(access.width, c.width);
    EXPECT_EQ(access.address, rom + c.offset);
  }
  const std::size_t from = recorder().accesses.size();
  hw::WriteRomByte(0xF0, hw::RomOffset(0x4321));
  ASSERT_EQ(recorder().accesses.size(), from + 1);
  EXPECT_EQ(recorder().accesses.back().kind, Access::kStore);
  EXPECT_EQ(recorder().accesses.back().width, 1);
  EXPECT_EQ(recorder().accesses.back().address, rom + 0x4321);
  EXPECT_EQ(recorder().accesses.back().value, 0xF0u);
}

TEST_F(FlashTest, DelayWaitsAtLeastTheGivenTime) {
  Build(sim::Json::array());
  for (std::uint32_t ms : {0u, 1u, 20u}) {
    const std::uint64_t start = NowUs();
    hw::DelayMs(ms);
    const std::uint64_t took = NowUs() - start;
    EXPECT_GE(took, ms * 1000u);
    // The upper limit leaves under 10 microseconds of overhead, so even a 0 ms delay may not round
    // up to a whole millisecond.
    EXPECT_LT(took, ms * 1000u + 10u) << ms;
  }
}

// The poll against scripted reads of the status byte.
struct PollCase {
  const char* name;
  // Only bit 7 of this byte decides the outcome. In DoneAfterStatus the poll expects 0x80 and
  // succeeds on 0x95.
  std::uint8_t expected;
  std::vector<std::uint8_t> reads;
  int result;
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const PollCase& c, std::ostream* out) {
  *out << c.name;
}

class PollDataTest : public FlashTest, public testing::WithParamInterface<PollCase> {};

TEST_P(PollDataTest, EndsOnBit7OrOnTheSecondLookAfterBit5) {
  const PollCase& c = GetParam();
  BuildWithChip("0x351F", SignedImage());
  constexpr std::uint32_t kOffset = 0x1234;
  // The deque is shared through a pointer because the callback has to pop from it while the test
  // checks afterwards what is left. Captured by value in this non-mutable lambda it could not be
  // changed.
  auto script = std::make_shared<std::deque<std::uint8_t>>(c.reads.begin(), c.reads.end());
  const platform::LinearAddress target = hw::romWindow.rom + kOffset;
  recorder().loadOverride = [script, target](platform::LinearAddress address,
                                             int) -> std::optional<std::uint32_t> {
    // Once the script runs out, loads fall through to the part's real contents. A poll that reads
    // too often therefore does not crash; the load count below exposes it.
    if (address != target || script->empty())
      return std::nullopt;
    const std::uint8_t value = script->front();
    script->pop_front();
    return value;
  };
  const std::size_t from = recorder().accesses.size();
  EXPECT_EQ(hw::PollData(c.expected, hw::RomOffset(kOffset)), c.result);
  // The two checks together demand exactly the scripted number of reads: an empty script rules out
  // too few, the load count too many.
  EXPECT_TRUE(script->empty()) << "the poll stopped early";
  EXPECT_EQ(RomLoadOffsets(from).size(), c.reads.size()) << "the poll read on";
}

// Bit 7 is judged before bit 5, so 0xA0 is success at once when 0x80 is expected. If bit 7 is
// wrong and bit 5 is set, one more read decides on bit 7 alone: after 0x20, a read of 0x80
// succeeds and 0x20 fails. In the last case 0xA0 is followed by 0x80 while 0x00 is expected, which
// fails even though bit 5 has dropped.
INSTANTIATE_TEST_SUITE_P(
    Reads, PollDataTest,
    testing::Values(PollCase{"DoneAtOnce", 0x80, {0x80}, 1},
                    PollCase{"DoneAfterStatus", 0x80, {0x40, 0x00, 0x5F, 0x95}, 1},
                    PollCase{"ZeroBit7", 0x12, {0xC0, 0x92, 0x12}, 1},
                    PollCase{"Bit5WithRightBit7IsDone", 0x80, {0xA0}, 1},
                    PollCase{"Bit5ThenRightBit7", 0x80, {0x00, 0x20, 0x80}, 1},
                    PollCase{"Bit5ThenStillWrong", 0x80, {0x00, 0x20, 0x20}, 0},
                    PollCase{"Bit5ThenWrongWithoutBit5", 0x00, {0xA0, 0x80}, 0}),
    [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// A part that never finishes and never raises bit 5: each poll gives up at its time bound.
struct BoundCase {
  const char* name;
  hw::PollKind kind;
  // The bound grows in proportion to this limit: a program poll gets 80 ms at 11932 and 160 ms at
  // 23864.
  std::uint16_t pollLimit;
  std::uint64_t boundUs;
  std::uint32_t eraseBoundMs = hw::kPageWriteEraseBoundMs;  // the identified part's
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const BoundCase& c, std::ostream* out) {
  *out << c.name;
}

class PollBoundTest : public FlashTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(PollBoundTest, GivesUpAtTheBoundAndFails) {
  const BoundCase& c = GetParam();
  auto image = SignedImage();
  image[0x40] = 0x55;  // bit 7 clear, bit 5 clear: never what an erase or a 0x80 waits for
  BuildWithChip("none", image);
  // Both values are set by hand because no identification runs in this test; PollDataFor takes its
  // bound from these globals.
  hw::flashProfile.pollLimit = c.pollLimit;
  hw::eraseBoundMs = c.eraseBoundMs;
  const std::uint64_t start = NowUs();
  EXPECT_EQ(hw::PollDataFor(c.kind, 0x80, hw::RomOffset(0x40)), 0);
  const std::uint64_t took = NowUs() - start;
  // Giving up early would fail a slow but good part, so the bound is a minimum; the poll may
  // overrun it by 10 microseconds at most.
  EXPECT_GE(took, c.boundUs);
  EXPECT_LE(took, c.boundUs + 10);
}

// The erase figures scale with the limit and drop the fraction: 1,000,000 * 119 / 11932 = 9973
// microseconds, and 60,000,000 * 119 / 11932 = 598390 for the slow part.
INSTANTIATE_TEST_SUITE_P(
    Bounds, PollBoundTest,
    testing::Values(BoundCase{"Program", hw::PollKind::kProgram, 11932, 80000},
                    BoundCase{"ProgramDoubledLimit", hw::PollKind::kProgram, 23864, 160000},
                    BoundCase{"ProgramRetryOfDoubled", hw::PollKind::kProgram, 47728, 320000},
                    // A page-write part's chip erase: 1 s at the standard limit.
                    BoundCase{"EraseScaledDown", hw::PollKind::kErase, 119, 9973},
                    // The byte-program part's: 60 s at the standard limit.
                    BoundCase{"EraseOfASlowPart", hw::PollKind::kErase, 119, 598390,
                              hw::kSlowEraseBoundMs}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST_F(FlashTest, APartThatNeverAnswersFailsEachOperationInBoundedTime) {
  auto image = SignedImage();
  image[0x7F] = 0x55;  // the last byte of page 0 as the poll reads it
  BuildWithChip("none", image);
  ASSERT_EQ(hw::IdentifyEeprom(), 0xAA55);

  std::vector<std::uint8_t> page(kPage, 0x00);
  // The poll compares bit 7 of the last byte. The page wants it set while the part keeps showing
  // 0x55, so neither success nor the bit 5 exit can happen and only the time bound ends the poll.
  page[kPage - 1] = 0x80;
  hw::QuiesceCard(hw::romWindow);
  std::uint64_t start = NowUs();
  EXPECT_EQ(hw::ProgramPage(page.data(), hw::RomOffset(0), 0xAA55), 0);
  EXPECT_LE(NowUs() - start, 10000u + 80000u + 1000u) << "page delay plus one poll bound";
  hw::ResumeCard(hw::romWindow);

  // An erase waits for bit 7 at offset 0, where the part keeps showing 0x55. Nothing tells
  // which part it is: its erase is bounded as an unknown part's, a minute at the standard limit
  // (a page-write part's second would fail a slow part's good erase). Polled here at a sixtieth
  // of that limit, a second, then the erase fails.
  ASSERT_EQ(hw::flashProfile.pollLimit, 11932);
  EXPECT_EQ(hw::PollBoundUs(hw::PollKind::kErase), 60000000u);
  // Integer division gives 198, not 198.87, so the bound is 60,000,000 * 198 / 11932, about
  // 995,642 microseconds. The tolerance of 10,000 below covers this rounding.
  hw::flashProfile.pollLimit = 11932 / 60;
  const std::uint64_t bound = hw::PollBoundUs(hw::PollKind::kErase);
  EXPECT_NEAR(static_cast<double>(bound), 1e6, 1e4);
  start = NowUs();
  EXPECT_EQ(hw::EraseEeprom(), 0);
  const std::uint64_t took = NowUs() - start;
  EXPECT_GE(took, bound);
  EXPECT_LE(took, bound + 300000u) << "one poll bound plus the quiescing";
  EXPECT_EQ(ReadWindow(), image) << "the part ignored every command";
}

TEST_F(FlashTest, ByteProgramPartStopsAtAByteThatNeedsAnErase) {
  auto image = std::vector<std::uint8_t>(kWindowSize, 0xFF);
  image[0x205] = 0x00;  // byte 5 of page 0x200 was programmed before
  BuildWithChip("0x2320", image);
  ASSERT_EQ(hw::IdentifyEeprom(), 0x2320);
  std::vector<std::uint8_t> page(kPage, 0x5A);
  // Asking for 0xFF where 0x00 is stored would need bits to be set, which programming alone cannot
  // do on this part. Bit 7 never becomes 1 and the poll of this byte fails.
  page[5] = 0xFF;
  hw::QuiesceCard(hw::romWindow);
  const std::size_t from = recorder().accesses.size();
  EXPECT_EQ(hw::ProgramPage(page.data(), hw::RomOffset(0x200), 0x2320), 0);
  hw::ResumeCard(hw::romWindow);

  // Bytes 0 to 4 written, byte 5 still 0, the rest untouched; the part is back in read mode.
  const auto stores = RomStores(from);
  // Bytes 0 to 5 take four stores each, the failing one included, and the closing 0xF0 is still
  // sent after the failure: 25 in all.
  EXPECT_EQ(stores.size(), 6u * 4 + 1);
  EXPECT_EQ(stores.back(), (std::pair<std::uint32_t, std::uint8_t>{0x0000, 0xF0}));
  std::vector<std::uint8_t> expected(kPage, 0xFF);
  for (int i = 0; i < 5; ++i)
    expected[i] = 0x5A;
  expected[5] = 0x00;
  EXPECT_EQ(PageOf(ReadWindow(), 0x200), expected);
  const auto programs = FlashOps("program");
  ASSERT_FALSE(programs.empty());
  EXPECT_FALSE(programs.back()["ok"].get<bool>());
}

// Sequences the program never sends, to show that the parts would catch them.
TEST_F(FlashTest, ThePartsCatchWrongUnlockAddresses) {
  BuildWithChip("0x351F", std::vector<std::uint8_t>(kWindowSize, 0xFF));
  ASSERT_EQ(hw::IdentifyEeprom(), 0x351F);
  hw::flashProfile.firstUnlockAddress = hw::RomOffset(0x555);  // the byte-program part's addresses
  hw::flashProfile.secondUnlockAddress = hw::RomOffset(0x2AA);
  // All zeros against an erased part: if any of the load were accepted, the page could not still
  // read 0xFF afterwards.
  const std::vector<std::uint8_t> page(kPage, 0x00);
  hw::QuiesceCard(hw::romWindow);
  EXPECT_EQ(hw::ProgramPage(page.data(), hw::RomOffset(0), 0x351F), 0);
  hw::ResumeCard(hw::romWindow);
  EXPECT_EQ(PageOf(ReadWindow(), 0), std::vector<std::uint8_t>(kPage, 0xFF));
}

TEST_F(FlashTest, ThePartsCatchAPageLoadBrokenByARead) {
  BuildWithChip("0x351F", std::vector<std::uint8_t>(kWindowSize, 0xFF));
  hw::QuiesceCard(hw::romWindow);
  // The command and the bytes are sent by hand, since ProgramPage keeps its stores together and
  // cannot produce this sequence.
  for (const auto& [offset, value] : CommandStores(0x5555, 0x2AAA, 0xA0)) {
    hw::WriteRomByte(value, hw::RomOffset(offset));
  }
  for (std::uint32_t i = 0; i < 64; ++i)
    hw::WriteRomByte(0x11, hw::RomOffset(0x300 + i));
  hw::ReadRomByte(hw::RomOffset(0x300));  // the write cycle starts here
  for (std::uint32_t i = 64; i < kPage; ++i)
    hw::WriteRomByte(0x11, hw::RomOffset(0x300 + i));
  // The write cycle must be over before the window is read back; 30 ms is longer than the 20 ms
  // page delay in this part's profile.
  hw::DelayMs(30);
  hw::ResumeCard(hw::romWindow);
  // The bytes loaded after the read are lost; those never loaded hold no promised value.
  const auto page = PageOf(ReadWindow(), 0x300);
  for (std::uint32_t i = 0; i < kPage; ++i) {
    if (i < 64) {
      EXPECT_EQ(page[i], 0x11) << i;
    } else {
      EXPECT_NE(page[i], 0x11) << i;
    }
  }
}

}  // namespace
}  // namespace hwtest
