// The information job (-i): what it tells about the new image and each card, and its warnings.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"

namespace {

using updatetest::AdapterSetup;
using updatetest::Bytes;
using updatetest::OldImage;

constexpr const char* kExitPrompt = "\nHit any key to exit ...\n ";
constexpr const char* kNewImageLine =
    "Quendril VTQ BIOS to be uploaded (from file VBFLASH.EXE) has a revision of 01.69.\n";
constexpr const char* kMemoryWarning =
    "\nWarning. BIOS image is not compatible with memory configuration of card.\n";
constexpr const char* kChipWarning =
    "\nWarning. BIOS image is not compatible with chip type of card.\n";
constexpr const char* kCorruptWarning = "\nWarning. BIOS on card is corrupt.\n";
constexpr const char* kOldRevision = "BIOS on card has a revision of 01.50.";

// An image whose revision text is too long to be read.
Bytes WithoutRevision() {
  Bytes image = OldImage();
  imagetest::PlaceText(image, imagetest::kRevisionFields, 0x0073, "Bios Rev 01.50", 80);
  // Without a matching checksum the card would also get the corrupt warning, and the case for an
  // unreadable revision expects the memory warning alone.
  imagetest::FixChecksum(image);
  return image;
}

// Changes one byte of its own copy. With fixChecksum false the stored checksum stays as it was, so
// a changed value inside the checked blocks leaves a sum that no longer fits; with true the sum
// fits again, and whatever else the byte breaks is tested by itself.
Bytes WithByte(Bytes image, std::uint32_t offset, std::uint8_t value, bool fixChecksum) {
  image.at(offset) = value;
  if (fixChecksum)
    imagetest::FixChecksum(image);
  return image;
}

// The old image's size byte covers 81 blocks of 512 bytes: 41,472 bytes, 324 pages.
constexpr std::uint32_t kCheckedBytes = 81 * 512;

class UpdateCardInfoTest : public updatetest::CardTest {
 protected:
  // Gives the texts from the header, as first entry, up to the exit prompt, and expects normal
  // colour throughout, warnings included. It searches for the header of a single Quendril VTQ
  // card, so the erased-card and two-card tests collect their texts themselves.
  std::vector<std::string> CardTexts() {
    std::vector<std::string> texts;
    for (const auto& [colour, text] : WritesBetween("-- Quendril VTQ --\n\n", kExitPrompt)) {
      EXPECT_EQ(colour, ui::kNormalColour) << text;
      texts.push_back(text);
    }
    return texts;
  }
  // The information job reads the card and writes nothing to it.
  void ExpectEepromUntouched(const Bytes& before) {
    // Call this after Run, with the image the card started with. The events catch a rewrite with
    // equal bytes, which comparing contents can't show.
    EXPECT_TRUE(FlashEvents("program").empty());
    EXPECT_TRUE(FlashEvents("erase").empty());
    EXPECT_EQ(Eeprom(), before);
    EXPECT_FALSE(HasFile(updatetest::kBackup));
  }
};

struct InfoCase {
  const char* what;
  Bytes cardImage;
  std::vector<std::string> texts;  // after the header
};

void PrintTo(const InfoCase& c, std::ostream* out) {
  *out << c.what;
}

class OneCardInfoTest : public UpdateCardInfoTest,
                        public ::testing::WithParamInterface<InfoCase> {};

// The memory and chip warnings exclude each other, the memory one being shown when both apply. The
// corrupt warning is separate: it comes before them and can stand beside one.
TEST_P(OneCardInfoTest, ShowsTheRevisionsAndAtMostOneWarning) {
  const InfoCase& c = GetParam();
  UseAdapters({{.image = c.cardImage}});
  EXPECT_EQ(Run({"-i"}), 0);
  std::vector<std::string> expected = {"-- Quendril VTQ --\n\n"};
  expected.insert(expected.end(), c.texts.begin(), c.texts.end());
  EXPECT_EQ(CardTexts(), expected);
  EXPECT_EQ(Summary(), ui::kSuccess) << "the information job always ends with 0";
  ExpectEepromUntouched(c.cardImage);
}

// Bits 4 to 6 of the memory word decide: 0x4220 gives 2 and 0x4200 gives 0, which both warn, while
// 0x4290 gives 1 and passes. The cut upload puts 200 new pages, 25,600 bytes, over the old image;
// the seam lies inside the 41,472 checked bytes, so the new revision shows but the sum fails.
// Offsets 41,471 and 41,472 test both sides of the end of the check. The signature case repairs
// its checksum so that the signature alone is at fault. Size byte 255 covers 255 * 512 = 130,560
// bytes.
const InfoCase kOneCardCases[] = {
    {"compatible", OldImage(), {kNewImageLine, "BIOS on card has a revision of 01.50."}},
    {"memory configuration differs",
     updatetest::WithWord(OldImage(), image::kMemoryConfigOffset, 0x4220),
     {kNewImageLine, "BIOS on card has a revision of 01.50.", kMemoryWarning}},
    {"memory configuration differs outside bits 4 to 6 only",
     updatetest::WithWord(OldImage(), image::kMemoryConfigOffset, 0x4290),
     {kNewImageLine, "BIOS on card has a revision of 01.50."}},
    {"chip type differs",
     updatetest::WithWord(OldImage(), image::kChipTypeOffset, 0x2222),
     {kNewImageLine, "BIOS on card has a revision of 01.50.", kChipWarning}},
    {"both differ: one warning",
     updatetest::WithWord(updatetest::WithWord(OldImage(), image::kChipTypeOffset, 0x2222),
                          image::kMemoryConfigOffset, 0x4200),
     {kNewImageLine, "BIOS on card has a revision of 01.50.", kMemoryWarning}},
    {"no readable revision: always the memory warning",
     WithoutRevision(),
     {kNewImageLine, "BIOS on card has no accessible version information!.\n", kMemoryWarning}},
    // The BIOS on the card is checked as an image file is: signature, size, checksum.
    {"an upload cut short inside the checked blocks",
     updatetest::FirstPagesOver(updatetest::NewImage(), OldImage(), 200),
     {kNewImageLine, "BIOS on card has a revision of 01.69.", kCorruptWarning}},
    {"a checksum byte that does not match",
     WithByte(OldImage(), image::kChecksumByteOffset, 0x00, false),
     {kNewImageLine, kOldRevision, kCorruptWarning}},
    {"the last checked byte changed",
     WithByte(OldImage(), kCheckedBytes - 1, 0x5A, false),
     {kNewImageLine, kOldRevision, kCorruptWarning}},
    {"no expansion-ROM signature",
     WithByte(OldImage(), 1, 0xAB, true),
     {kNewImageLine, kOldRevision, kCorruptWarning}},
    {"size byte 0",
     WithByte(OldImage(), image::kSizeByteOffset, 0, false),
     {kNewImageLine, kOldRevision, kCorruptWarning}},
    // The largest size byte: 255 blocks, all inside the window, summing to 0.
    {"size byte 255 with its checksum",
     WithByte(OldImage(), image::kSizeByteOffset, 255, true),
     {kNewImageLine, kOldRevision}},
    {"a byte after the checked blocks changed",
     WithByte(OldImage(), kCheckedBytes, 0x5A, false),
     {kNewImageLine, kOldRevision}},
    {"a corrupt BIOS and a chip type that differs",
     WithByte(updatetest::WithWord(OldImage(), image::kChipTypeOffset, 0x2222), 0x20, 0x11, false),
     {kNewImageLine, kOldRevision, kCorruptWarning, kChipWarning}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OneCardInfoTest, ::testing::ValuesIn(kOneCardCases),
                         [](const auto& info) { return updatetest::TestName(info.param.what); });

TEST_F(UpdateCardInfoTest, AnErasedCardIsCorrupt) {
  // With all bytes 0xFF the names in the header come out empty, so the search below starts at a
  // header without them. There is no signature and no revision to read, which brings the corrupt
  // warning first and then the memory warning.
  UseAdapters({{.image = Bytes(image::kImageSize, 0xFF)}});
  EXPECT_EQ(Run({"-i"}), 0);
  std::vector<std::string> texts;
  for (const auto& write : WritesBetween("--  --\n\n", kExitPrompt))
    texts.push_back(write.second);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"--  --\n\n", kNewImageLine,
                                      "BIOS on card has no accessible version information!.\n",
                                      kCorruptWarning, kMemoryWarning}));
  EXPECT_EQ(Summary(), ui::kSuccess);
  ExpectEepromUntouched(Bytes(image::kImageSize, 0xFF));
}

TEST_F(UpdateCardInfoTest, NewImageFromAFile) {
  Bytes file = updatetest::NewImage();
  // Neither the built-in image nor the card has revision 02.01, so seeing it on the screen proves
  // that the file was read. The checksum must follow the changed text, because an image file is
  // checked for it too.
  imagetest::PutText(file, 0x73, "Bios Rev 02.01");
  imagetest::FixChecksum(file);
  PutFile("NEW.ROM", file);
  UseAdapters({{}});
  // Given in lower case, the name still finds NEW.ROM and is shown in capitals.
  EXPECT_EQ(Run({"-i", "-f=new.rom"}), 0);
  EXPECT_EQ(CardTexts(), (std::vector<std::string>{
                             "-- Quendril VTQ --\n\n",
                             "Quendril VTQ BIOS to be uploaded (from file NEW.ROM) has a revision "
                             "of 02.01.\n",
                             "BIOS on card has a revision of 01.50.",
                         }));
  ExpectEepromUntouched(OldImage());
}

TEST_F(UpdateCardInfoTest, WithoutANewImageOnlyTheCardIsShown) {
  updatetest::NoBuiltInImage noImage;
  // With a new image at hand this chip type brings the chip warning, as in the case table; its
  // absence here shows that the card is not compared with anything.
  UseAdapters({{.image = updatetest::WithWord(OldImage(), image::kChipTypeOffset, 0x2222)}});
  EXPECT_EQ(Run({"-i"}), 0);
  EXPECT_EQ(CardTexts(), (std::vector<std::string>{"-- Quendril VTQ --\n\n",
                                                   "BIOS on card has a revision of 01.50."}))
      << "no new-image line and no warning";
  EXPECT_EQ(Summary(), ui::kSuccess);
}

TEST_F(UpdateCardInfoTest, TwoCardsAreNumberedFromZero) {
  // An empty setup gives a card holding the old image. Card 1 alone has the differing chip type,
  // so the warning must follow its revision line and not card 0's.
  UseAdapters({{}, {.image = updatetest::WithWord(OldImage(), image::kChipTypeOffset, 0x2222)}});
  EXPECT_EQ(Run({"-i"}), 0);
  EXPECT_TRUE(Shows("Multi-card information mode"));
  const auto writes = WritesBetween("-- Quendril VTQ --   (Card 0)\n\n", kExitPrompt);
  std::vector<std::string> texts;
  for (const auto& write : writes)
    texts.push_back(write.second);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "-- Quendril VTQ --   (Card 0)\n\n",
                       kNewImageLine,
                       "BIOS on card 0 has a revision of 01.50.",
                       "\nHit any key to continue ... ",
                       "\n\n",
                       "-- Quendril VTQ --   (Card 1)\n\n",
                       kNewImageLine,
                       "BIOS on card 1 has a revision of 01.50.",
                       kChipWarning,
                   }));
  EXPECT_EQ(Summary(), ui::kSuccess);
  EXPECT_TRUE(FlashEvents("program").empty());
}

}  // namespace
