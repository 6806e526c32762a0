// Comparing the EEPROM with an image source block by block on the simulated PC.
#include <gtest/gtest.h>

#include "image/backup_and_verify.h"
#include "tests/image/card_fixture.h"

namespace {

using imagetest::Bytes;

class VerifyTest : public imagetest::CardTest {};

// The LED changes of a pass that ticked blocks 0 to last and then ended: a blink every 16
// blocks, and the final tick turning it off when it was left on.
int LedChangesUpTo(int last) {
  const int blinks = last / 16 + 1;
  return blinks + blinks % 2;
}

struct FileCase {
  const char* what;
  std::size_t size;
  std::int64_t changedByte;  // -1: none
  ui::StatusCode expected;
  int lastBlock;  // the last block ticked
};

TEST_F(VerifyTest, AgainstTheNewImageFile) {
  const FileCase cases[] = {
      {"equal", image::kImageSize, -1, ui::kSuccess, 1023},
      {"longer, equal over 131,072 bytes", image::kImageSize + 4096, -1, ui::kSuccess, 1023},
      {"half the image", 65536, -1, ui::kCannotReadNewImage, 512},
      {"half the image and a part block", 65536 + 100, -1, ui::kCannotReadNewImage, 512},
      {"empty", 0, -1, ui::kCannotReadNewImage, 0},
      {"first byte differs", image::kImageSize, 0, ui::kDataCompareFailure, 0},
      {"last byte differs", image::kImageSize, image::kImageSize - 1, ui::kDataCompareFailure,
       1023},
      {"byte of block 700 differs", image::kImageSize, 700 * 128 + 77, ui::kDataCompareFailure,
       700},
  };
  const Bytes eeprom = Eeprom();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = eeprom;
    file.resize(c.size, 0x5A);
    if (c.changedByte >= 0)
      file[c.changedByte] ^= 0x01;
    WriteDosFile("NEW.BIN", file);
    UseNewImageFile("NEW.BIN");
    MarkEvents();
    EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kNewImage), c.expected);
    ExpectQuiescedOnce();
    EXPECT_EQ(LedChanges(), LedChangesUpTo(c.lastBlock));
    EXPECT_TRUE(LedOnlyWhileBlank());
  }
  EXPECT_EQ(Eeprom(), eeprom);
}

TEST_F(VerifyTest, AgainstTheBuiltInImage) {
  ASSERT_FALSE(image::NewImage().fromFile);
  SetEeprom(Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize));
  EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kNewImage), ui::kSuccess);
  ExpectQuiescedOnce();
  EXPECT_EQ(LedChanges(), 64);
  EXPECT_TRUE(Since("file").empty()) << "the built-in image is read in place";
}

TEST_F(VerifyTest, BuiltInImageDiffersFromTheOlderCard) {
  EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kNewImage), ui::kDataCompareFailure);
  ExpectQuiescedOnce();
}

TEST_F(VerifyTest, AgainstTheBackupFile) {
  struct Case {
    const char* what;
    std::size_t size;
    bool differs;
    ui::StatusCode expected;
  };
  const Case cases[] = {
      {"equal", image::kImageSize, false, ui::kSuccess},
      {"ends early", image::kImageSize - 128, false, ui::kCannotReadBackup},
      {"differs", image::kImageSize, true, ui::kDataCompareFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = Eeprom();
    file.resize(c.size);
    if (c.differs)
      file[0x1234] ^= 0x10;
    WriteDosFile("VBXXXXXX", file);
    MarkEvents();
    EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kBackupFile), c.expected);
    ExpectQuiescedOnce();
  }
}

TEST_F(VerifyTest, MissingFileStopsBeforeThePass) {
  UseNewImageFile("NOSUCH.BIN");
  EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kNewImage), ui::kCannotOpenNewImage);
  ExpectUntouched();
  EXPECT_EQ(image::VerifyEeprom(image::ImageSource::kBackupFile), ui::kCannotOpenBackup);
  ExpectUntouched();
}

TEST(CompareBytes, PositionOfTheFirstDifference) {
  std::uint8_t a[128] = {};
  std::uint8_t b[128] = {};
  EXPECT_EQ(image::CompareBytes(a, b, 128), 0u);
  b[127] = 1;
  EXPECT_EQ(image::CompareBytes(a, b, 128), 128u);
  EXPECT_EQ(image::CompareBytes(a, b, 127), 0u) << "only count bytes are compared";
  b[40] = 0xFF;
  EXPECT_EQ(image::CompareBytes(a, b, 128), 41u) << "the first difference, not the last";
  b[0] = 0x80;
  EXPECT_EQ(image::CompareBytes(a, b, 128), 1u);
}

}  // namespace
