// The new image's identity and checksum test when it comes from a file (-f), on the simulated
// PC's DOS files.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/new_image.h"
#include "tests/image/image_test_support.h"

namespace {

using imagetest::Bytes;

class LoadNewImageTest : public testsupport::SimTest {
 protected:
  void SetUp() override {
    image::ResetVersionInfo();
    image::ResetNewImage();
    platform::Install(&machine());
  }
  void TearDown() override { platform::Install(nullptr); }

  // Writes the file, loads its identity and checks that the file was closed again.
  ui::StatusCode Load(const Bytes& file) {
    testsupport::WriteHostFile(folder() / "NEW.BIN", file);
    const ui::StatusCode status = image::LoadNewImageInfo({true, "NEW.BIN", "NEW.BIN"});
    EXPECT_EQ(machine().dos().openFileCount(), 0);
    return status;
  }
};

TEST_F(LoadNewImageTest, ValidFileGivesItsIdentity) {
  Bytes file = imagetest::OlderImage();
  EXPECT_EQ(Load(file), ui::kSuccess);
  EXPECT_STREQ(image::newImageInfo.revisionText, "01.50");
  EXPECT_EQ(image::newImageInfo.revisionLength, 5u);
  EXPECT_STREQ(image::newImageInfo.nameText, "Quendril VTQ");
  EXPECT_EQ(image::newImageInfo.pciId, 0x0010104Au);
  EXPECT_EQ(image::newImageInfo.memoryConfig, 0x4210);
  EXPECT_EQ(image::newImageInfo.chipType, 0x104A);
}

TEST_F(LoadNewImageTest, MissingFile) {
  EXPECT_EQ(image::LoadNewImageInfo({true, "NOSUCH.BIN", "NOSUCH.BIN"}), ui::kCannotOpenNewImage);
  EXPECT_EQ(machine().dos().openFileCount(), 0);
}

TEST_F(LoadNewImageTest, FileShorterThan512BytesIsNotRead) {
  Bytes file = imagetest::SyntheticImage();
  file.resize(511);
  EXPECT_EQ(Load(file), ui::kCannotReadNewImage);
  EXPECT_STREQ(image::newImageInfo.revisionText, "") << "no text is read from a short file";
  EXPECT_STREQ(image::newImageInfo.nameText, "");
  EXPECT_EQ(image::newImageInfo.pciId, 0u);
}

struct LengthCase {
  const char* what;
  std::uint8_t sizeByte;
  std::size_t fileSize;
  ui::StatusCode expected;
};

TEST_F(LoadNewImageTest, FileMustHoldTheBlocksItsSizeByteNames) {
  const LengthCase cases[] = {
      {"81 blocks in a full image", 0x51, image::kImageSize, ui::kSuccess},
      {"81 blocks exactly", 0x51, 0x51 * 512, ui::kSuccess},
      {"81 blocks less one byte", 0x51, 0x51 * 512 - 1, ui::kCannotReadNewImage},
      {"one block in 512 bytes", 0x01, 512, ui::kSuccess},
      {"two blocks in 1,023 bytes", 0x02, 1023, ui::kCannotReadNewImage},
      {"255 blocks in 128 KB", 0xFF, image::kImageSize, ui::kSuccess},
      {"size byte 0 in 128 KB", 0x00, image::kImageSize, ui::kCannotReadNewImage},
      {"size byte 0 in 512 bytes", 0x00, 512, ui::kCannotReadNewImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = imagetest::SyntheticImage();
    file[image::kSizeByteOffset] = c.sizeByte;
    file.resize(c.fileSize);
    imagetest::FixChecksum(file);
    EXPECT_EQ(Load(file), c.expected);
    // The identity comes from the first 512 bytes, whatever follows.
    EXPECT_STREQ(image::newImageInfo.revisionText, "01.69");
  }
}

TEST_F(LoadNewImageTest, OneChangedByteInsideTheCheckedBlocksFailsTheChecksum) {
  struct Change {
    std::uint32_t offset;
    ui::StatusCode expected;
  };
  const Change changes[] = {
      {image::kChecksumByteOffset, ui::kNewBiosChecksumError},
      {0x0000, ui::kNewBiosChecksumError},
      {0x0074, ui::kNewBiosChecksumError},  // inside the revision text
      {0x01FF, ui::kNewBiosChecksumError},
      {0x0200, ui::kNewBiosChecksumError},  // first byte of the second block
      {0x51 * 512 - 1, ui::kNewBiosChecksumError},
      {0x51 * 512, ui::kSuccess},  // first byte after the 81 blocks
      {image::kImageSize - 1, ui::kSuccess},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.offset);
    Bytes file = imagetest::SyntheticImage();
    file[change.offset] = static_cast<std::uint8_t>(file[change.offset] ^ 0x01);
    EXPECT_EQ(Load(file), change.expected);
  }
}

TEST_F(LoadNewImageTest, RealOptionRomKeepsItsFieldsBeyond512Bytes) {
  // The VGA BIOS images of the seabios package: the PCI data structure and the pointer at 0x58
  // lie far beyond the first 512 bytes. The checksum passes and the identity is read safely.
  const std::filesystem::path rom = "/usr/share/seabios/vgabios-stdvga.bin";
  ASSERT_TRUE(std::filesystem::exists(rom)) << "install the seabios package";
  const Bytes file = testsupport::ReadHostFile(rom);
  ASSERT_GT(imagetest::Word(file, image::kPciDataOffsetField), image::kHeaderSize);
  ASSERT_GT(imagetest::Word(file, image::kVersionTableOffsetField), image::kHeaderSize);

  std::snprintf(image::newImageInfo.nameText, image::kTextCapacity + 1, "earlier");
  EXPECT_EQ(Load(file), ui::kSuccess);
  EXPECT_EQ(image::newImageInfo.revisionLength, 0u);
  EXPECT_EQ(image::newImageInfo.nameLength, 0u);
  EXPECT_STREQ(image::newImageInfo.nameText, "earlier");
  EXPECT_EQ(image::newImageInfo.pciId, 0u);
  EXPECT_EQ(image::newImageInfo.memoryConfig, imagetest::Word(file, image::kMemoryConfigOffset));
  EXPECT_EQ(image::newImageInfo.chipType, imagetest::Word(file, image::kChipTypeOffset));

  for (const auto& entry : std::filesystem::directory_iterator(rom.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vgabios-", 0) != 0)
      continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(Load(testsupport::ReadHostFile(entry.path())), ui::kSuccess);
  }
}

}  // namespace
