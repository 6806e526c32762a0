// The flash chip model against its datasheets: one test body per behaviour, run over the
// table of parts. The helpers drive the part as a board would, one store or load a
// microsecond, and know nothing of the program that will drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/flash_chip.h"
#include "tests/support/printed_name.h"

namespace {

using sim::FlashChip;
using sim::FlashVariant;
using sim::kFlashSectorSize;
using sim::kFlashSize;
using sim::kNsPerMs;
using sim::kNsPerUs;
using sim::ProgramMethod;

constexpr std::uint64_t kAccessNs = kNsPerUs;

const FlashVariant& Part(std::string_view name) {
  return *sim::FindFlashVariant(name);
}

struct Recorder : sim::FlashListener {
  std::vector<sim::FlashOperation> operations;
  std::vector<std::pair<std::string, std::uint32_t>> faults;
  void FlashOperationBegan(const sim::FlashOperation& operation) override {
    operations.push_back(operation);
  }
  void FlashFaultFired(const char* kind, std::uint32_t offset) override {
    faults.emplace_back(kind, offset);
  }
};

// A part on a board whose every access takes a microsecond of the virtual clock.
class Board {
 public:
  explicit Board(const FlashVariant& variant) : variant_(variant), chip_(variant, clock_) {
    chip_.SetListener(&recorder_);
  }

  FlashChip& chip() { return chip_; }
  sim::Clock& clock() { return clock_; }
  Recorder& recorder() { return recorder_; }
  const FlashVariant& variant() const { return variant_; }

  void Store(std::uint32_t offset, std::uint8_t value) {
    clock_.Advance(kAccessNs);
    chip_.Write(offset, value);
  }
  std::uint8_t Fetch(std::uint32_t offset) {
    clock_.Advance(kAccessNs);
    return chip_.Read(offset);
  }
  void Wait(std::uint64_t ns) { clock_.Advance(ns); }

  // The part's own unlock addresses unless others are given.
  void Command(std::uint8_t command, std::optional<std::uint32_t> first = std::nullopt,
               std::optional<std::uint32_t> second = std::nullopt) {
    const std::uint32_t a1 = first.value_or(variant_.unlockFirst);
    Store(a1, 0xAA);
    Store(second.value_or(variant_.unlockSecond), 0x55);
    Store(a1, command);
  }
  // Turns a page part's data protection on without writing: the protected-write command,
  // then no load before the window closes.
  void Protect() {
    if (variant_.method != ProgramMethod::kPageWrite)
      return;
    Command(0xA0);
    Wait(variant_.loadWindowNs + kAccessNs);
  }
  void ChipErase() {
    Command(0x80);
    Command(0x10);
  }
  void LoadPage(std::uint32_t sector, const std::vector<std::uint8_t>& data) {
    Command(0xA0);
    for (std::size_t i = 0; i < data.size(); ++i) {
      Store(sector + static_cast<std::uint32_t>(i), data[i]);
    }
  }
  void ProgramByte(std::uint32_t offset, std::uint8_t value) {
    Command(0xA0);
    Store(offset, value);
  }
  // Reads status at offset until DQ7 shows the expected bit or limitNs passes; returns the
  // time taken, or nullopt at the limit.
  std::optional<std::uint64_t> PollUntilDone(std::uint32_t offset, std::uint8_t expected,
                                             std::uint64_t limitNs) {
    const std::uint64_t start = clock_.Now();
    while (clock_.Now() - start < limitNs) {
      if ((Fetch(offset) & 0x80) == (expected & 0x80))
        return clock_.Now() - start;
    }
    return std::nullopt;
  }

 private:
  const FlashVariant& variant_;
  sim::Clock clock_;
  FlashChip chip_;
  Recorder recorder_;
};

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 37);
  return bytes;
}

std::vector<std::uint8_t> SignedImage() {
  auto image = Pattern(kFlashSize, 3);
  image[0] = 0x55;
  image[1] = 0xAA;
  return image;
}

// What a page write leaves in a byte of its sector that was not loaded: erased on 0x08BF and
// 0x9FDF (their "Write" section: the internal cycle erases the page and programs the page
// buffer), indeterminate on 0x351F (its "Software Data Protection Programming" section; the
// model's complement of the old byte stands for that).
std::uint8_t Unloaded(const FlashVariant& variant, std::uint8_t old) {
  return variant.unloaded == sim::UnloadedBytes::kErased ? 0xFF : static_cast<std::uint8_t>(~old);
}

class EveryPart : public ::testing::TestWithParam<std::string_view> {};
class CommandParts : public ::testing::TestWithParam<std::string_view> {};
class PageParts : public ::testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Flash, EveryPart,
                         ::testing::Values("0x351F", "0x08BF", "0x9FDF", "0x2320", "none"),
                         testsupport::PrintedName());
INSTANTIATE_TEST_SUITE_P(Flash, CommandParts,
                         ::testing::Values("0x351F", "0x08BF", "0x9FDF", "0x2320"),
                         testsupport::PrintedName());
INSTANTIATE_TEST_SUITE_P(Flash, PageParts, ::testing::Values("0x351F", "0x08BF", "0x9FDF"),
                         testsupport::PrintedName());

TEST_P(EveryPart, IdentifierModeShowsTheCodesAndTheExitRestoresTheArray) {
  Board board(Part(GetParam()));
  board.chip().SetContents(SignedImage());
  const bool answers = board.variant().method != ProgramMethod::kNone;
  board.Command(0x90, 0x5555, 0x2AAA);
  const std::uint8_t manufacturer = board.Fetch(0);
  const std::uint8_t device = board.Fetch(1);
  if (answers) {
    EXPECT_EQ(manufacturer, board.variant().manufacturer);
    EXPECT_EQ(device, board.variant().device);
  } else {
    // A part that does not answer shows its array: the signature of the image.
    EXPECT_EQ(manufacturer, 0x55);
    EXPECT_EQ(device, 0xAA);
  }
  EXPECT_EQ(board.chip().InIdentifierMode(), answers);
  board.Command(0xF0, 0x5555, 0x2AAA);
  EXPECT_FALSE(board.chip().InIdentifierMode());
  EXPECT_EQ(board.Fetch(0), 0x55);
  EXPECT_EQ(board.Fetch(0x1234), SignedImage()[0x1234]);
}

TEST_P(CommandParts, UnlockAddressesAreDecodedOnTheirAddressBitsOnly) {
  const FlashVariant& variant = Part(GetParam());
  const bool bytePart = variant.method == ProgramMethod::kByteProgram;
  struct Case {
    std::uint32_t first, second;
    bool pagePartAnswers, bytePartAnswers;
  };
  const Case cases[] = {
      {0x5555, 0x2AAA, true, true},    // the long pair: bits 10-0 hold 0x555 and 0x2AA too
      {0x555, 0x2AA, false, true},     // the short pair: a page part wants bits 14-0
      {0x1D555, 0xAAAA, true, true},   // bits above 14 are not decoded
      {0x15555, 0x12AAA, true, true},  // ... nor bit 16
      {0x5554, 0x2AAA, false, false},  // one bit off
      {0x5555, 0x2AAB, false, false},  // one bit off in the second address
      {0x2AAA, 0x5555, false, false},  // swapped
      {0x4555, 0x2AAA, false, true},   // bit 14 clear: only the byte part ignores it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
    Board board(variant);
    board.chip().SetContents(SignedImage());
    board.Protect();
    board.Command(0x90, c.first, c.second);
    const bool expected = bytePart ? c.bytePartAnswers : c.pagePartAnswers;
    EXPECT_EQ(board.chip().InIdentifierMode(), expected);
    EXPECT_EQ(board.Fetch(0), expected ? variant.manufacturer : 0x55);
  }
}

TEST_P(CommandParts, AStoreThatBreaksASequenceDropsIt) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.Protect();
  // AA, a wrong second cycle, then the rest of an identifier command: nothing happens.
  board.Store(variant.unlockFirst, 0xAA);
  board.Store(variant.unlockSecond, 0x54);
  board.Store(variant.unlockFirst, 0x90);
  EXPECT_FALSE(board.chip().InIdentifierMode());
  // An erase sequence broken at its fifth cycle leaves the array as it was.
  board.Command(0x80);
  board.Store(variant.unlockFirst, 0xAA);
  board.Store(variant.unlockFirst, 0x55);
  board.Store(variant.unlockFirst, 0x10);
  board.Wait(5 * sim::kNsPerS);
  EXPECT_EQ(board.chip().Contents(), SignedImage());
  // The decoder is back at its first cycle: a whole command works at once.
  board.Command(0x90);
  EXPECT_TRUE(board.chip().InIdentifierMode());
}

TEST_P(CommandParts, IdentifierModeLastsUntilTheExitCommand) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.Command(0x90);
  // Only A0 is decoded (A1-A0 on the byte part): every even offset shows the manufacturer.
  EXPECT_EQ(board.Fetch(0x10000), variant.manufacturer);
  EXPECT_EQ(board.Fetch(0x10001), variant.device);
  // Programming and erasing are not taken in identifier mode.
  board.LoadPage(0x100, Pattern(kFlashSectorSize, 1));
  board.ChipErase();
  board.Wait(5 * sim::kNsPerS);
  EXPECT_TRUE(board.chip().InIdentifierMode());
  EXPECT_EQ(board.chip().Contents(), SignedImage());
  // A lone F0 is a reset only for the byte-program part.
  board.Store(0, 0xF0);
  EXPECT_EQ(board.chip().InIdentifierMode(), !variant.singleReset);
  board.Command(0xF0);
  EXPECT_FALSE(board.chip().InIdentifierMode());
}

TEST_P(CommandParts, ChipEraseShowsStatusForItsTimeThenReadsErased) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.ChipErase();
  // During the erase DQ7 reads 0 and DQ6 toggles; stores are ignored.
  const std::uint8_t first = board.Fetch(0x4000);
  const std::uint8_t second = board.Fetch(0x0);
  EXPECT_EQ(first & 0x80, 0);
  EXPECT_EQ(second & 0x80, 0);
  EXPECT_NE(first & 0x40, second & 0x40);
  board.Command(0x90);
  const auto took = board.PollUntilDone(0, 0xFF, 60 * sim::kNsPerS);
  ASSERT_TRUE(took.has_value());
  EXPECT_GE(*took + 10 * kAccessNs, variant.chipEraseNs);
  EXPECT_LE(*took, variant.chipEraseNs + 10 * kAccessNs);
  EXPECT_FALSE(board.chip().InIdentifierMode());  // the command during the erase was ignored
  EXPECT_EQ(board.chip().Contents(), std::vector<std::uint8_t>(kFlashSize, 0xFF));
  ASSERT_FALSE(board.recorder().operations.empty());
  EXPECT_EQ(board.recorder().operations.back().op, sim::FlashOp::kErase);
}

TEST_P(PageParts, APageWriteErasesTheSectorAndWritesItOnceTheLoadWindowCloses) {
  const FlashVariant& variant = Part(GetParam());
  struct Case {
    const char* what;
    std::uint32_t loads;  // bytes loaded from the start of the sector
  };
  const Case cases[] = {{"whole page", 128}, {"half a page", 64}, {"one byte", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(variant);
    board.chip().SetContents(SignedImage());
    const std::uint32_t sector = 0x3F80;
    const auto data = Pattern(c.loads, 0x81);
    board.LoadPage(sector, data);
    const std::uint64_t lastLoad = board.clock().Now();
    // Nothing is written while the window is open.
    board.Wait(variant.loadWindowNs - 2 * kAccessNs);
    EXPECT_EQ(board.chip().Contents()[sector], SignedImage()[sector]);
    // Status until the cycle ends: DQ7 the complement of the last byte loaded.
    const std::uint8_t status = board.Fetch(sector + 5);
    EXPECT_EQ(status & 0x80, ~data.back() & 0x80);
    const auto took = board.PollUntilDone(sector + c.loads - 1, data.back(), 100 * kNsPerMs);
    ASSERT_TRUE(took.has_value());
    const std::uint64_t end = board.clock().Now() - lastLoad;
    EXPECT_GE(end + 2 * kAccessNs, variant.loadWindowNs + variant.programNs);
    EXPECT_LE(end, variant.loadWindowNs + variant.programNs + 2 * kAccessNs);
    const auto& contents = board.chip().Contents();
    for (std::uint32_t i = 0; i < kFlashSectorSize; ++i) {
      ASSERT_EQ(contents[sector + i],
                i < c.loads ? data[i] : Unloaded(variant, SignedImage()[sector + i]))
          << "byte " << i;
    }
    EXPECT_EQ(contents[sector - 1], SignedImage()[sector - 1]);
    EXPECT_EQ(contents[sector + kFlashSectorSize], SignedImage()[sector + kFlashSectorSize]);
    ASSERT_EQ(board.recorder().operations.size(), 1u);
    EXPECT_EQ(board.recorder().operations[0].bytes, c.loads);
    EXPECT_EQ(board.recorder().operations[0].offset, sector);
  }
}

TEST_P(PageParts, ALoadAfterTheWindowOrAReadBreaksThePageWrite) {
  const FlashVariant& variant = Part(GetParam());
  const auto data = Pattern(kFlashSectorSize, 0x10);
  struct Case {
    const char* what;
    std::uint32_t breakAfter;  // loads before the interruption
    bool byRead;
  };
  const Case cases[] = {{"read after 40 loads", 40, true},
                        {"pause after 100 loads", 100, false},
                        {"read after the last load", 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(variant);
    board.chip().SetContents(SignedImage());
    board.Command(0xA0);
    for (std::uint32_t i = 0; i < c.breakAfter; ++i)
      board.Store(0x200 + i, data[i]);
    if (c.byRead) {
      board.Fetch(0x200);
    } else {
      board.Wait(variant.loadWindowNs + kAccessNs);
    }
    // The rest arrives while the part is busy and is lost.
    for (std::uint32_t i = c.breakAfter; i < kFlashSectorSize; ++i)
      board.Store(0x200 + i, data[i]);
    board.Wait(variant.programLimitNs);
    for (std::uint32_t i = 0; i < kFlashSectorSize; ++i) {
      ASSERT_EQ(board.chip().Contents()[0x200 + i],
                i < c.breakAfter ? data[i] : Unloaded(variant, SignedImage()[0x200 + i]))
          << i;
    }
  }
}

TEST_P(PageParts, ALoadOutsideTheLatchedSectorEndsTheLoads) {
  Board board(Part(GetParam()));
  board.chip().SetContents(SignedImage());
  board.Command(0xA0);
  board.Store(0x400, 0x11);
  board.Store(0x47F, 0x22);
  board.Store(0x480, 0x33);  // next sector: not written, the write of 0x400 has begun
  board.Wait(board.variant().programLimitNs);
  EXPECT_EQ(board.chip().Contents()[0x400], 0x11);
  EXPECT_EQ(board.chip().Contents()[0x47F], 0x22);
  EXPECT_EQ(board.chip().Contents()[0x401], Unloaded(board.variant(), SignedImage()[0x401]));
  EXPECT_EQ(board.chip().Contents()[0x480], SignedImage()[0x480]);
}

TEST_P(PageParts, PlainStoresWriteOnlyAnUnprotectedPart) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  const bool shippedOpen = variant.protection == sim::DataProtection::kOnFirstUse;
  EXPECT_EQ(board.chip().DataProtected(), !shippedOpen);
  board.Store(0x800, 0x42);
  board.Wait(variant.loadWindowNs + variant.programLimitNs);
  EXPECT_EQ(board.chip().Contents()[0x800], shippedOpen ? 0x42 : SignedImage()[0x800]);
  // One use of the protected write turns the protection on for good.
  board.LoadPage(0x900, {0x01});
  board.Wait(variant.loadWindowNs + variant.programLimitNs);
  EXPECT_EQ(board.chip().Contents()[0x900], 0x01);
  EXPECT_TRUE(board.chip().DataProtected());
  board.Store(0xA00, 0x42);
  board.Wait(variant.loadWindowNs + variant.programLimitNs);
  EXPECT_EQ(board.chip().Contents()[0xA00], SignedImage()[0xA00]);
}

// "Software Data Protection" (0x08BF, 0x9FDF: shipped off, turned on by the protected write,
// off only by AA/55/80/AA/55/20, kept across power cycles) and "Software Protected
// Programming" (0x351F: no plain write ever, no disable sequence). What the part kept from an
// earlier power cycle is restored; a part whose protection cannot change ignores that.
TEST_P(PageParts, DataProtectionLastsUntilTheDisableSequence) {
  const FlashVariant& variant = Part(GetParam());
  const bool changeable = variant.protection == sim::DataProtection::kOnFirstUse;
  const auto plainStoreWrites = [&](Board& board, std::uint32_t offset) {
    board.Store(offset, 0x42);
    board.Wait(variant.loadWindowNs + variant.programLimitNs);
    return board.chip().Contents()[offset] == 0x42;
  };
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.Protect();
  board.chip().PowerLoss();  // a power cycle
  EXPECT_TRUE(board.chip().DataProtected());
  EXPECT_FALSE(plainStoreWrites(board, 0xB00));
  // Breaking the disable sequence at any step leaves the protection on.
  board.Command(0x80);
  board.Store(variant.unlockFirst, 0xAA);
  board.Store(variant.unlockSecond, 0x55);
  board.Store(variant.unlockFirst, 0x40);  // neither erase nor disable
  EXPECT_TRUE(board.chip().DataProtected());
  board.Command(0x80);
  board.Command(0x20);
  EXPECT_EQ(board.chip().DataProtected(), !changeable);
  EXPECT_EQ(plainStoreWrites(board, 0xC00), changeable);
  EXPECT_EQ(board.chip().Contents()[0x100], SignedImage()[0x100]) << "the sequence wrote nothing";

  // A part built again, as on the next run, with the state its folder kept.
  Board next(variant);
  next.chip().SetContents(SignedImage());
  next.chip().SetDataProtected(true);
  EXPECT_TRUE(next.chip().DataProtected());
  EXPECT_FALSE(plainStoreWrites(next, 0xD00));
  next.chip().SetDataProtected(false);
  EXPECT_EQ(next.chip().DataProtected(), !changeable);
  EXPECT_EQ(plainStoreWrites(next, 0xE00), changeable);
}

TEST(ByteProgramPart, ProgrammingClearsBitsAndWaitsForEachByte) {
  const FlashVariant& variant = Part("0x2320");
  Board board(variant);
  board.ChipErase();
  ASSERT_TRUE(board.PollUntilDone(0, 0xFF, 10 * sim::kNsPerS));
  board.ProgramByte(0x1000, 0x5A);
  EXPECT_EQ(board.Fetch(0x1000) & 0x80, ~0x5A & 0x80);
  const auto took = board.PollUntilDone(0x1000, 0x5A, kNsPerMs);
  ASSERT_TRUE(took.has_value());
  EXPECT_LE(*took, variant.programNs + kAccessNs);
  EXPECT_EQ(board.Fetch(0x1000), 0x5A);
  // Clearing more bits of a programmed byte works; 0xFF over an erased byte succeeds.
  board.ProgramByte(0x1000, 0x18);
  ASSERT_TRUE(board.PollUntilDone(0x1000, 0x18, kNsPerMs));
  EXPECT_EQ(board.Fetch(0x1000), 0x18);
  board.ProgramByte(0x1001, 0xFF);
  ASSERT_TRUE(board.PollUntilDone(0x1001, 0xFF, kNsPerMs));
  EXPECT_EQ(board.Fetch(0x1001), 0xFF);
  for (const auto& operation : board.recorder().operations)
    EXPECT_TRUE(operation.ok);
}

// The sixth cycle 0x30 goes to an address inside the block; only that block is erased. A
// page-write part has no such command: the store breaks the sequence.
TEST(ByteProgramPart, BlockEraseClearsOnlyTheAddressedBlock) {
  const FlashVariant& variant = Part("0x2320");
  Board board(variant);
  const auto image = SignedImage();
  board.chip().SetContents(image);
  board.Command(0x80);
  board.Command(0x30);  // 0x30 at the first unlock address, inside block 0
  board.Store(variant.unlockFirst, 0xAA);
  EXPECT_EQ(board.Fetch(0x0) & 0x80, 0);  // status; the store during the erase was ignored
  const auto took = board.PollUntilDone(0x0, 0xFF, 10 * sim::kNsPerS);
  ASSERT_TRUE(took.has_value());
  EXPECT_GE(*took + 10 * kAccessNs, variant.blockEraseNs);
  auto expected = image;
  std::fill_n(expected.begin(), variant.blockSize, 0xFF);
  EXPECT_EQ(board.chip().Contents(), expected);

  board.Command(0x80);
  board.Store(variant.unlockFirst, 0xAA);
  board.Store(variant.unlockSecond, 0x55);
  board.Store(0x1ABCD, 0x30);  // inside the last block, at no command address
  ASSERT_TRUE(board.PollUntilDone(0x1ABCD, 0xFF, 10 * sim::kNsPerS));
  std::fill_n(expected.begin() + 0x18000, variant.blockSize, 0xFF);
  EXPECT_EQ(board.chip().Contents(), expected);
  ASSERT_EQ(board.recorder().operations.back().op, sim::FlashOp::kErase);
  EXPECT_EQ(board.recorder().operations.back().offset, 0x18000u);
  EXPECT_EQ(board.recorder().operations.back().bytes, variant.blockSize);

  Board pagePart(Part("0x08BF"));
  pagePart.chip().SetContents(image);
  pagePart.Protect();
  pagePart.Command(0x80);
  pagePart.Command(0x30);
  EXPECT_EQ(pagePart.Fetch(0x10), image[0x10]);
  EXPECT_EQ(pagePart.chip().Contents(), image);
}

TEST(ByteProgramPart, RaisingABitFailsWithDq5AndShowsStatusUntilReset) {
  const FlashVariant& variant = Part("0x2320");
  Board board(variant);
  std::vector<std::uint8_t> image(kFlashSize, 0xFF);
  image[0x20] = 0x0F;
  board.chip().SetContents(image);
  board.ProgramByte(0x20, 0xF3);  // wants bits 7-4 raised
  std::uint8_t status = board.Fetch(0x20);
  EXPECT_EQ(status & 0xA0, 0x00);  // DQ7 the complement of 1, no time-out yet
  board.Wait(variant.programLimitNs);
  status = board.Fetch(0x20);
  EXPECT_EQ(status & 0xA0, 0x20);  // DQ5 up, DQ7 still the complement
  EXPECT_NE(board.Fetch(0x20) & 0x40, status & 0x40);
  // Status stays, whatever is read or stored, until a reset.
  board.ProgramByte(0x40, 0x00);
  board.Command(0x90);
  EXPECT_EQ(board.Fetch(0x5000) & 0x20, 0x20);
  board.Store(0x7777, 0xF0);
  EXPECT_EQ(board.Fetch(0x20), 0x03);  // the bits it could clear are cleared
  EXPECT_EQ(board.Fetch(0x40), 0xFF);  // the program during the failure was not taken
  ASSERT_FALSE(board.recorder().operations.empty());
  EXPECT_FALSE(board.recorder().operations[0].ok);
}

TEST_P(CommandParts, StoresDuringAnOperationAreIgnored) {
  const FlashVariant& variant = Part(GetParam());
  const bool bytePart = variant.method == ProgramMethod::kByteProgram;
  Board board(variant);
  board.chip().SetContents(std::vector<std::uint8_t>(kFlashSize, 0xFF));
  if (variant.method == ProgramMethod::kPageWrite) {
    board.LoadPage(0, {0x12});
    board.Fetch(0);  // ends the loads: the write cycle runs
  } else {
    board.ProgramByte(0, 0x12);
  }
  ASSERT_TRUE(board.chip().Busy());
  board.Command(0x80);
  board.Command(0x10);  // a chip erase, refused
  board.Command(0x90);
  board.Store(1, 0x00);
  ASSERT_TRUE(board.PollUntilDone(0, 0x12, variant.programLimitNs));
  EXPECT_FALSE(board.chip().InIdentifierMode());
  board.Wait(5 * sim::kNsPerS);
  EXPECT_EQ(board.Fetch(0), 0x12);
  EXPECT_EQ(board.Fetch(1), bytePart ? 0xFF : Unloaded(variant, 0xFF));
}

// Byte-program part, "Error bit (DQ5)" of its status register section: a program that fails
// sets DQ5 at its time limit while DQ7 stays the complement and DQ6 keeps toggling, and the
// part stays so until the reset command; the byte keeps what it held.
TEST(ByteProgramPart, AnInjectedFailureShowsDq5WithBusyStatusUntilTheResetTheGivenNumberOfTimes) {
  const FlashVariant& variant = Part("0x2320");
  Board board(variant);
  board.chip().SetContents(std::vector<std::uint8_t>(kFlashSize, 0xFF));
  board.chip().faults().pageFails.push_back({0x1F85, 2});
  const auto attempt = [&] {
    board.ProgramByte(0x1F85, 0x00);
    board.Wait(variant.programLimitNs);
    const std::uint8_t first = board.Fetch(0x1F85);
    const std::uint8_t second = board.Fetch(0x1F85);
    board.Wait(sim::kNsPerS);  // however long the wait: no end without the reset
    const std::uint8_t later = board.Fetch(0x1F85);
    board.Store(0, 0xF0);
    // DQ5 up with DQ7 still the complement of the 0 being written, DQ6 still toggling.
    return (first & 0xA0) == 0xA0 && (second & 0xA0) == 0xA0 && (later & 0xA0) == 0xA0 &&
           (first & 0x40) != (second & 0x40);
  };
  EXPECT_TRUE(attempt());
  EXPECT_EQ(board.Fetch(0x1F85), 0xFF);  // the reset shows the byte as it was
  EXPECT_TRUE(attempt());
  EXPECT_FALSE(attempt());
  EXPECT_EQ(board.chip().Contents()[0x1F85], 0x00);
  ASSERT_EQ(board.recorder().faults.size(), 2u);
  EXPECT_EQ(board.recorder().faults[0].first, "page-fail");
  // A neighbouring byte is never affected.
  board.chip().faults().pageFails.push_back({0x1F85, -1});
  board.ProgramByte(0x1F86, 0x00);
  EXPECT_TRUE(board.PollUntilDone(0x1F86, 0x00, variant.programLimitNs));
}

// Page-write parts, their "Data# Polling" and "Toggle Bit" sections: the internal write ends
// within its cycle time whatever it managed, the status then gives way to the array (DQ6 stops
// toggling) and there is no error bit. A failed write leaves the page erased: the cycle erases
// the page before it programs it, and the programming is what did not take. The part learns
// nothing of it; a reader sees it in the data only.
TEST_P(PageParts, AnInjectedPageFailEndsInTheNormalTimeAndLeavesThePageErased) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.chip().faults().pageFails.push_back({0x1F85, 2});
  const auto data = Pattern(kFlashSectorSize, 0x40);
  const auto attempt = [&] {
    board.LoadPage(0x1F80, data);
    const std::uint8_t status = board.Fetch(0x1FFF);  // ends the loads: the cycle runs
    EXPECT_EQ(status & 0xA0, ~data.back() & 0x80) << "status, no DQ5";
    board.Wait(variant.programNs);
    const std::uint8_t first = board.Fetch(0x1FFF);
    const std::uint8_t second = board.Fetch(0x1FFF);
    EXPECT_EQ(first, second) << "DQ6 has stopped toggling";
    std::vector<std::uint8_t> page(kFlashSectorSize);
    for (std::uint32_t i = 0; i < kFlashSectorSize; ++i)
      page[i] = board.Fetch(0x1F80 + i);
    return page;
  };
  const std::vector<std::uint8_t> erased(kFlashSectorSize, 0xFF);
  EXPECT_EQ(attempt(), erased);
  EXPECT_EQ(attempt(), erased);
  EXPECT_EQ(attempt(), data);
  ASSERT_EQ(board.recorder().operations.size(), 3u);
  EXPECT_FALSE(board.recorder().operations[0].ok);
  EXPECT_TRUE(board.recorder().operations[2].ok);
  ASSERT_EQ(board.recorder().faults.size(), 2u);
  EXPECT_EQ(board.recorder().faults[0].first, "page-fail");
  // A neighbouring page is never affected.
  board.chip().faults().pageFails.push_back({0x1F85, -1});
  board.LoadPage(0x2000, {0x00});
  EXPECT_TRUE(board.PollUntilDone(0x2000, 0x00, variant.loadWindowNs + variant.programNs));
  EXPECT_EQ(board.chip().Contents()[0x1F80], data[0]);
}

// An erase that fails, by the same sections: on the byte-program part ("Error bit (DQ5)") DQ5
// rises while DQ7 stays 0 and DQ6 toggles, until the reset command; a page-write part, with no
// error bit, ends the erase in its normal time. Either way the array is left as it was.
TEST_P(CommandParts, AnInjectedEraseFailLeavesTheArrayAndShowsAsThePartShowsFailures) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.chip().faults().eraseFails = 1;
  board.ChipErase();
  board.Wait(variant.chipEraseNs);
  const std::uint8_t first = board.Fetch(0x10);
  const std::uint8_t second = board.Fetch(0x10);
  if (variant.hasTimeoutBit) {
    EXPECT_EQ(first & 0xA0, 0x20);  // DQ5 up, DQ7 still 0
    EXPECT_EQ(second & 0xA0, 0x20);
    EXPECT_NE(first & 0x40, second & 0x40);
    board.Command(0xF0);
  } else {
    EXPECT_EQ(first, SignedImage()[0x10]);
    EXPECT_EQ(second, first);
  }
  EXPECT_EQ(board.Fetch(0x10), SignedImage()[0x10]);
  EXPECT_EQ(board.chip().Contents(), SignedImage());
  ASSERT_EQ(board.recorder().faults.size(), 1u);
  EXPECT_EQ(board.recorder().faults[0].first, "erase-fail");
  const auto& operations = board.recorder().operations;
  const auto erase = std::find_if(operations.begin(), operations.end(),
                                  [](const auto& o) { return o.op == sim::FlashOp::kErase; });
  ASSERT_NE(erase, operations.end());
  EXPECT_FALSE(erase->ok);
  // Once only: the next erase works.
  board.ChipErase();
  ASSERT_TRUE(board.PollUntilDone(0, 0xFF, 2 * variant.chipEraseNs));
  EXPECT_EQ(board.chip().Contents(), std::vector<std::uint8_t>(kFlashSize, 0xFF));
}

// A stuck byte is a defect no datasheet describes: it shows in the array reads only. The
// write-protect fault is the "Hardware Data Protection" write inhibit (WE# held inactive): no
// command is taken, the identifier mode's neither.
TEST_P(EveryPart, StuckByteAndWriteProtectFaults) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  board.chip().faults().stuckBytes.push_back({0x100, 0x00});
  EXPECT_EQ(board.Fetch(0x100), 0x00);
  EXPECT_EQ(board.Fetch(0x100), 0x00);
  EXPECT_EQ(board.chip().Contents()[0x100], SignedImage()[0x100]);
  ASSERT_EQ(board.recorder().faults.size(), 1u);  // fired once, however often read
  EXPECT_EQ(board.recorder().faults[0].first, "stuck");

  board.chip().faults().writeProtect = true;
  board.Command(0x90, 0x5555, 0x2AAA);
  EXPECT_EQ(board.Fetch(0), 0x55);
  board.ChipErase();
  EXPECT_EQ(board.PollUntilDone(0, 0xFF, 50 * kNsPerMs), std::nullopt);
  EXPECT_EQ(board.chip().Contents(), SignedImage());
}

// The datasheets' "Hardware Data Protection" (VCC lockout) says only that no write starts as
// the power goes; what a cycle cut off halfway leaves is not described, and the model keeps
// the array as it was.
TEST_P(CommandParts, APowerLossBeforeAProgramLeavesTheArrayAsItWas) {
  const FlashVariant& variant = Part(GetParam());
  Board board(variant);
  board.chip().SetContents(SignedImage());
  struct Lost {};
  std::vector<std::uint32_t> seen;
  board.chip().faults().beforeProgram = [&](std::uint32_t offset) {
    seen.push_back(offset);
    if (seen.size() == 2)
      throw Lost{};
  };
  const auto program = [&](std::uint32_t offset) {
    if (variant.method == ProgramMethod::kByteProgram) {
      board.ProgramByte(offset, 0x00);
    } else {
      board.LoadPage(offset, std::vector<std::uint8_t>(kFlashSectorSize, 0x00));
    }
    board.PollUntilDone(offset, 0x00, variant.programLimitNs);
  };
  program(0x000);
  EXPECT_THROW(program(0x080), Lost);
  board.chip().PowerLoss();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x000, 0x080}));
  EXPECT_EQ(board.chip().Contents()[0x080], SignedImage()[0x080]);
  EXPECT_EQ(board.chip().Contents()[0x000], 0x00);
  EXPECT_EQ(board.Fetch(0x081), SignedImage()[0x081]);  // read mode after the power loss

  // A program cut off halfway by the power is lost; one that had finished stays.
  board.chip().faults().beforeProgram = nullptr;
  for (const std::uint32_t offset : {0x100u, 0x180u}) {
    if (variant.method == ProgramMethod::kByteProgram) {
      board.ProgramByte(offset, 0x00);
    } else {
      board.LoadPage(offset, std::vector<std::uint8_t>(kFlashSectorSize, 0x00));
      board.Wait(variant.loadWindowNs + kAccessNs);
    }
    board.Wait(offset == 0x100 ? variant.programNs : variant.programNs / 2);
  }
  board.chip().PowerLoss();
  EXPECT_EQ(board.chip().Contents()[0x100], 0x00);
  EXPECT_EQ(board.chip().Contents()[0x180], SignedImage()[0x180]);
  EXPECT_FALSE(board.chip().Busy());
}

TEST(FlashVariants, TimingsStayBelowTheirLimitsAndNamesAreFound) {
  for (const auto& variant : sim::kFlashVariants) {
    SCOPED_TRACE(std::string(variant.name));
    EXPECT_EQ(sim::FindFlashVariant(variant.name), &variant);
    EXPECT_LE(variant.programNs, variant.programLimitNs);
    if (variant.method == ProgramMethod::kNone)
      continue;
    EXPECT_EQ(variant.unlockFirst & variant.commandMask, variant.unlockFirst);
    // The identifier word that the part shows, as machine.json names it.
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X%02X", variant.device, variant.manufacturer);
    EXPECT_EQ(variant.name, name);
  }
  EXPECT_EQ(sim::FindFlashVariant("0x351f"), sim::FindFlashVariant("0x351F"));
  EXPECT_EQ(sim::FindFlashVariant("0x1234"), nullptr);
}

}  // namespace
