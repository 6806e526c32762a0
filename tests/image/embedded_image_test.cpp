// The image built into the program: its fields, its identity, and where it lies in the
// executable file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/new_image.h"
#include "image/read_version_info.h"
#include "tests/image/image_test_support.h"

namespace {

using imagetest::Bytes;
using imagetest::Dword;
using imagetest::Word;

// What any image built into the program must be, checked on a copy of its 131,072 bytes: a
// sound expansion ROM whose identity the program can read from its first 512 bytes (as it
// reads an image file's), and that fills every page.
void ExpectSoundImage(const Bytes& image) {
  ASSERT_EQ(image.size(), image::kImageSize);
  EXPECT_EQ(Word(image, 0), 0xAA55) << "the expansion-ROM signature";
  const std::uint32_t covered = image[image::kSizeByteOffset] * 512u;
  ASSERT_GT(covered, 0u);
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < covered; ++i)
    sum = static_cast<std::uint8_t>(sum + image[i]);
  EXPECT_EQ(sum, 0) << "the blocks the size byte covers add up to 0";

  // The initialisation entry at 3 is a jump into the part that a system BIOS copies and runs.
  std::uint32_t entry = 0;
  if (image[3] == 0xEB)
    entry = 5 + static_cast<std::int8_t>(image[4]);
  if (image[3] == 0xE9)
    entry = (6 + Word(image, 4)) & 0xFFFF;
  ASSERT_NE(entry, 0u) << "no jump at offset 3";
  EXPECT_LT(entry, covered);

  // The fields the program reads, all inside the first 512 bytes.
  const std::uint32_t pci = Word(image, image::kPciDataOffsetField);
  ASSERT_LE(pci + 8, image::kHeaderSize);
  EXPECT_EQ(std::string(image.begin() + pci, image.begin() + pci + 4), "PCIR");
  EXPECT_LE(image::kChipTypeOffset + 2, image::kHeaderSize);
  const std::uint32_t table = Word(image, image::kVersionTableOffsetField);
  ASSERT_LE(table + 12, image::kHeaderSize);
  for (const std::uint32_t fields : {imagetest::kNameFields, imagetest::kRevisionFields}) {
    const std::uint32_t start = Word(image, table + fields);
    const std::uint32_t length = Word(image, table + fields + 2);
    EXPECT_GT(length, 0u) << fields;
    EXPECT_LT(length, image::kTextCapacity) << fields;
    EXPECT_LE(start + length, image::kHeaderSize) << fields;
  }

  // No page reads as erased: a page that a run leaves unwritten shows in any comparison.
  for (std::uint32_t page = 0; page < image::kBlockCount; ++page) {
    const auto begin = image.begin() + page * image::kBlockSize;
    EXPECT_FALSE(
        std::all_of(begin, begin + image::kBlockSize, [](std::uint8_t b) { return b == 0xFF; }))
        << "page " << page;
  }
}

// What a system BIOS checks before it runs an adapter's ROM, and the line the ROM's
// initialisation code writes to the debug console (the guest tests see it run): the PCI data
// structure names the adapter of the image's own identity as a VGA-compatible display
// controller with x86 code, one image of 128 KB, the last.
void ExpectOptionRomFor(const Bytes& image, const std::string& revision) {
  const std::uint32_t pci = Word(image, image::kPciDataOffsetField);
  ASSERT_EQ(pci % 4, 0u) << "the PCI data structure is dword-aligned";
  imagetest::Record record;
  image::ReadVersionInfo(image.data(), image::kHeaderSize, record.info);
  EXPECT_EQ(Dword(image, pci + 4), record.info.pciId);
  EXPECT_EQ(Word(image, pci + 0x0A), 0x18) << "structure length";
  EXPECT_EQ(Dword(image, pci + 0x0C) >> 8, 0x030000u) << "class code";
  EXPECT_EQ(Word(image, pci + 0x10) * 512u, image::kImageSize) << "image length";
  EXPECT_EQ(image[pci + 0x14], 0) << "code type";
  EXPECT_EQ(image[pci + 0x15] & 0x80, 0x80) << "last image";
  EXPECT_STREQ(record.revision, revision.c_str());

  const std::string line = "VBIOS " + revision + "\n";
  const std::uint32_t covered = image[image::kSizeByteOffset] * 512u;
  const auto at = std::search(image.begin(), image.begin() + covered, line.begin(), line.end());
  EXPECT_NE(at, image.begin() + covered) << "no \"" << line << "\" for the console";
}

class EmbeddedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::BuiltInIsSynthetic())
      GTEST_SKIP() << "this build embeds another image";
    image::ResetNewImage();
    image::ResetVersionInfo();
  }
};

TEST_F(EmbeddedImageTest, IsASoundImageBehindItsMarkerAndPresenceWord) {
  ExpectSoundImage(
      Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize));
  EXPECT_EQ(std::memcmp(image::EmbeddedImage.marker, "%SI%", 4), 0);
  EXPECT_EQ(image::EmbeddedImage.builtInImagePresent, 1);
}

TEST_F(EmbeddedImageTest, IdentityOfTheBuiltInImage) {
  EXPECT_EQ(image::LoadNewImageInfo({false, "", ""}), ui::kSuccess);
  const image::VersionInfo& info = image::newImageInfo;
  EXPECT_STREQ(info.revisionText, "01.69");
  EXPECT_EQ(info.revisionLength, 5u);
  EXPECT_STREQ(info.nameText, "Quendril VTQ");
  EXPECT_EQ(info.nameLength, 12u);
  EXPECT_EQ(info.memoryConfig, 0x4210);
  EXPECT_EQ(info.chipType, 0x104A);
  EXPECT_EQ(info.pciId, 0x0010104Au);
}

TEST_F(EmbeddedImageTest, EmptySlotGivesAnEmptyIdentityAndSuccess) {
  // The slot as an "empty" build leaves it: presence word 0, all bytes 0.
  const image::EmbeddedImageBlock saved = image::EmbeddedImage;
  image::EmbeddedImage.builtInImagePresent = 0;
  std::memset(image::EmbeddedImage.bytes, 0, sizeof image::EmbeddedImage.bytes);
  const ui::StatusCode status = image::LoadNewImageInfo({false, "", ""});
  const image::VersionInfo info = image::newImageInfo;
  image::EmbeddedImage = saved;

  EXPECT_EQ(status, ui::kSuccess);
  EXPECT_EQ(info.revisionLength, 0u);
  EXPECT_EQ(info.nameLength, 0u);
  EXPECT_STREQ(info.revisionText, "");
  EXPECT_STREQ(info.nameText, "");
  EXPECT_EQ(info.pciId, 0u);
  EXPECT_EQ(info.memoryConfig, 0);
  EXPECT_EQ(info.chipType, 0);
}

TEST_F(EmbeddedImageTest, ExecutableCarriesTheImageAfterItsMarker) {
  const Bytes program = testsupport::ReadHostFile(VBFLASH_SIM_PATH);
  ASSERT_FALSE(program.empty()) << VBFLASH_SIM_PATH;
  // The marker, the presence word 1 and the ROM signature; other copies of the four characters
  // may lie elsewhere in the file.
  const std::uint8_t pattern[] = {'%', 'S', 'I', '%', 1, 0, 0x55, 0xAA};
  const auto at =
      std::search(program.begin(), program.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(at, program.end()) << "no built-in image in " << VBFLASH_SIM_PATH;
  ASSERT_GE(program.end() - at, static_cast<std::ptrdiff_t>(6 + image::kImageSize));
  const Bytes image(at + 6, at + 6 + image::kImageSize);
  ExpectSoundImage(image);
  EXPECT_EQ(image, imagetest::SyntheticImage());
}

TEST_F(EmbeddedImageTest, RunsAsTheAdaptersOptionRom) {
  ExpectOptionRomFor(
      Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize), "01.69");
}

TEST(OlderCardImage, SameIdentityAtAnOlderRevisionWithAValidChecksum) {
  const Bytes older = imagetest::OlderImage();
  ASSERT_EQ(older.size(), image::kImageSize);
  imagetest::Record record;
  image::ReadVersionInfo(older.data(), image::kHeaderSize, record.info);
  EXPECT_STREQ(record.revision, "01.50");
  EXPECT_STREQ(record.name, "Quendril VTQ");
  EXPECT_EQ(record.info.pciId, 0x0010104Au);
  EXPECT_EQ(record.info.memoryConfig, 0x4210);
  EXPECT_EQ(record.info.chipType, 0x104A);
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < older[image::kSizeByteOffset] * 512u; ++i) {
    sum = static_cast<std::uint8_t>(sum + older[i]);
  }
  EXPECT_EQ(sum, 0);
  EXPECT_NE(older, imagetest::SyntheticImage());
  ExpectOptionRomFor(older, "01.50");
}

}  // namespace
