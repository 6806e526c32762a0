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

constexpr std::uint32_t kInitSize = 0x51 * 512;
constexpr std::uint32_t kDataBlockStart = image::kImageSize - 268;

// Every field the built-in image promises, checked on a copy of its 131,072 bytes.
void ExpectFieldsOfTheBuiltInImage(const Bytes& image) {
  ASSERT_EQ(image.size(), image::kImageSize);
  EXPECT_EQ(image[0], 0x55);
  EXPECT_EQ(image[1], 0xAA);
  EXPECT_EQ(image[image::kSizeByteOffset], 0x51);
  EXPECT_EQ(image[image::kChecksumByteOffset], 0x53);
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < kInitSize; ++i)
    sum = static_cast<std::uint8_t>(sum + image[i]);
  EXPECT_EQ(sum, 0) << "the 81 blocks add up to 0";

  // The initialisation entry at 3 is a jump that lands on a far return.
  std::uint32_t entry = 0;
  if (image[3] == 0xEB)
    entry = 5 + static_cast<std::int8_t>(image[4]);
  if (image[3] == 0xE9)
    entry = (6 + Word(image, 4)) & 0xFFFF;
  ASSERT_NE(entry, 0u) << "no jump at offset 3";
  EXPECT_EQ(image.at(entry), 0xCB);

  const std::uint32_t pci = Word(image, image::kPciDataOffsetField);
  ASSERT_EQ(pci, 0x0100u);
  EXPECT_EQ(std::string(image.begin() + pci, image.begin() + pci + 4), "PCIR");
  EXPECT_EQ(Word(image, pci + 0x04), 0x104A);  // vendor
  EXPECT_EQ(Word(image, pci + 0x06), 0x0010);  // device
  EXPECT_EQ(Word(image, pci + 0x0A), 0x0018);  // structure length
  EXPECT_EQ(image[pci + 0x0D], 0x00);          // interface
  EXPECT_EQ(image[pci + 0x0E], 0x00);          // subclass
  EXPECT_EQ(image[pci + 0x0F], 0x03);          // base class
  EXPECT_EQ(Word(image, pci + 0x10), 0x0100);  // image length in 512-byte blocks
  EXPECT_EQ(Word(image, pci + 0x12), 0x0245);  // code revision
  EXPECT_EQ(image[pci + 0x14], 0x00);          // code type
  EXPECT_EQ(image[pci + 0x15], 0x80);          // last image

  EXPECT_EQ(Word(image, image::kMemoryConfigOffset), 0x4210);
  EXPECT_EQ(Word(image, image::kChipTypeOffset), 0x104A);
  const std::uint32_t table = Word(image, image::kVersionTableOffsetField);
  ASSERT_EQ(table, 0x00E6u);
  EXPECT_EQ(Word(image, table + 4), 0x66);
  EXPECT_EQ(Word(image, table + 6), 12);
  EXPECT_EQ(Word(image, table + 8), 0x73);
  EXPECT_EQ(Word(image, table + 10), 14);
  EXPECT_EQ(std::string(image.begin() + 0x73, image.begin() + 0x73 + 14), "Bios Rev 01.69");

  EXPECT_TRUE(std::all_of(image.begin() + kInitSize, image.begin() + kDataBlockStart,
                          [](std::uint8_t b) { return b == 0; }))
      << "zero fill after the 81 blocks";
  EXPECT_NE(image[kDataBlockStart], 0) << "the data block starts 268 bytes before the end";
  EXPECT_NE(image[image::kImageSize - 1], 0) << "the data block ends on the last byte";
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

TEST_F(EmbeddedImageTest, HoldsEveryFieldOfTheSyntheticImage) {
  ExpectFieldsOfTheBuiltInImage(
      Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize));
  EXPECT_EQ(std::memcmp(image::EmbeddedImage.marker, "%SI%", 4), 0);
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
  ExpectFieldsOfTheBuiltInImage(image);
  EXPECT_EQ(image, imagetest::SyntheticImage());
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
}

}  // namespace
