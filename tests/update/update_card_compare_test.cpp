// The comparison job (-c): the on-card BIOS against the new image, block by block, without a
// write; its failures are reported but never stop the loop over the cards.
#include <gtest/gtest.h>

#include "tests/support/program_texts.h"
#include "tests/update/card_test_support.h"

namespace {

using updatetest::Bytes;
using updatetest::NewImage;
using updatetest::OldImage;
using updatetest::Writes;

constexpr int kNormal = ui::kNormalColour;
constexpr int kError = ui::kErrorColour;
// The header of a run with one card, and the text from which WritesBetween collects: it comes back
// as the first entry, while the exit prompt given as the end is left out.
constexpr const char* kHeader = "-- Quendril VTQ --\n\n";
constexpr const char* kExitPrompt = "\nHit any key to exit ...\n ";
constexpr const char* kComparingBuiltIn =
    "Comparing on-chip BIOS with new BIOS (from file VBFLASH.EXE) ...\n";
constexpr const char* kComparingFile =
    "Comparing on-chip BIOS with new BIOS (from file NEW.ROM) ...\n";
constexpr const char* kSupportLine = testsupport::kSupportLine;

// Works on its own copy. The XOR flips the lowest bit, so the byte differs whatever it held (0x5A
// becomes 0x5B, 0xFF becomes 0xFE); at() throws on an offset past the end.
Bytes Changed(Bytes image, std::uint32_t offset) {
  image.at(offset) ^= 0x01;
  return image;
}

struct CompareCase {
  const char* what;
  Bytes cardImage;
  Bytes newFile;  // written as NEW.ROM and given with -f= when not empty
  std::vector<std::string> faults;
  Writes writes;  // from the comparing line up to the exit prompt
  ui::StatusCode summary;
};

void PrintTo(const CompareCase& c, std::ostream* out) {
  *out << c.what;
}

class CompareTest : public updatetest::CardTest,
                    public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareTest, ShowsTheOutcomeAndWritesNothing) {
  const CompareCase& c = GetParam();
  UseAdapters({{.image = c.cardImage}});
  options().faults = c.faults;
  std::vector<std::string> arguments = {"-c"};
  if (!c.newFile.empty()) {
    PutFile("NEW.ROM", c.newFile);
    arguments.push_back("-f=NEW.ROM");
  }
  // The exit code is 0 even for differing images and for a file that can't be opened; Summary()
  // carries the outcome.
  EXPECT_EQ(Run(arguments), 0);
  Writes writes = WritesBetween(kHeader, kExitPrompt);
  // The header is dropped because the cases start at the comparing line. This check must come
  // first, since erasing from an empty vector is undefined; it also prints the screen when the
  // header never appeared.
  ASSERT_FALSE(writes.empty()) << ScreenText();
  writes.erase(writes.begin());
  EXPECT_EQ(writes, c.writes);
  EXPECT_EQ(Summary(), c.summary);
  EXPECT_EQ(Eeprom(), c.cardImage);
  // Comparing contents alone would miss bytes rewritten with their old values, so there must be no
  // program or erase events either.
  EXPECT_TRUE(FlashEvents("program").empty());
  EXPECT_TRUE(FlashEvents("erase").empty());
  EXPECT_FALSE(HasFile(updatetest::kBackup));
}

const CompareCase kCompareCases[] = {
    {"identical",
     NewImage(),
     {},
     {},
     {{kNormal, kComparingBuiltIn}, {kNormal, "\nBIOS images are identical.\n"}},
     ui::kSuccess},
    {"different",
     OldImage(),
     {},
     {},
     {{kNormal, kComparingBuiltIn},
      {kNormal, "\nBIOS images are different.\n"},
      {kError, "\nData compare failure.\n"},
      {kError, kSupportLine}},
     ui::kImagesDiffer},
    {"different in the last byte only",
     Changed(NewImage(), image::kImageSize - 1),
     {},
     {},
     {{kNormal, kComparingBuiltIn},
      {kNormal, "\nBIOS images are different.\n"},
      {kError, "\nData compare failure.\n"},
      {kError, kSupportLine}},
     ui::kImagesDiffer},
    {"identical to a file",
     NewImage(),
     NewImage(),
     {},
     {{kNormal, kComparingFile}, {kNormal, "\nBIOS images are identical.\n"}},
     ui::kSuccess},
    {"file gone since start-up",
     NewImage(),
     NewImage(),
     {"open-fail:NEW.ROM:2"},
     {{kNormal, kComparingFile},
      {kNormal, "\nBIOS images are different.\n"},
      {kError, "\nCan't open new BIOS file image.\n"},
      {kError, kSupportLine}},
     ui::kCompareCannotOpenNewImage},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompareTest, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return updatetest::TestName(info.param.what); });

class CompareLoopTest : public updatetest::CardTest {};

TEST_F(CompareLoopTest, AFailureLetsTheLoopGoOnAndBringsTheSupportLineAtTheEnd) {
  UseAdapters({{.image = OldImage()}, {.image = NewImage()}});
  EXPECT_EQ(Run({"-c"}), 0);
  EXPECT_TRUE(Shows("Multi-card programming mode"));
  // Card 0 fails without a support line of its own; that line follows once, after card 1.
  const Writes expected = {
      {kNormal, "-- Quendril VTQ --   (Card 0)\n\n"},     {kNormal, kComparingBuiltIn},
      {kNormal, "\nCard 0 BIOS images are different.\n"}, {kError, "\nData compare failure.\n"},
      {kNormal, "\nHit any key to continue ... "},        {kNormal, "\n\n"},
      {kNormal, "-- Quendril VTQ --   (Card 1)\n\n"},     {kNormal, kComparingBuiltIn},
      {kNormal, "\nCard 1 BIOS images are identical.\n"}, {kError, kSupportLine},
  };
  EXPECT_EQ(WritesBetween("-- Quendril VTQ --   (Card 0)\n\n", kExitPrompt), expected);
  // Card 1's identical result does not clear the status left by card 0.
  EXPECT_EQ(Summary(), ui::kImagesDiffer);
  EXPECT_EQ(Eeprom(0), OldImage());
  EXPECT_EQ(Eeprom(1), NewImage());
}

TEST_F(CompareLoopTest, WithoutANewImageNothingIsCompared) {
  // A named object lasts until the end of the test, and so through Run; an unnamed temporary would
  // be gone at the end of this line.
  updatetest::NoBuiltInImage noImage;
  UseAdapters({{}});
  Run({"-c"});
  const Writes expected = {{kNormal, kHeader},
                           {kNormal, "You have chosen not to upload a new BIOS.\n"}};
  EXPECT_EQ(WritesBetween(kHeader, kExitPrompt), expected);
  EXPECT_EQ(Summary(), ui::kUserDeclined);
}

}  // namespace
