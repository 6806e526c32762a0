// A VBXXXXXX left by a run that could not bring the old BIOS back is the only copy of it: the
// backup pass may rewrite it only with what it already holds.
#include <gtest/gtest.h>

#include "image/backup_and_verify.h"
#include "tests/image/card_fixture.h"

namespace {

using imagetest::Bytes;

class KeptBackupTest : public imagetest::CardTest {
 protected:
  // The card's image with one byte changed: the card and the file part at that offset.
  Bytes CardImageChangedAt(std::uint32_t offset) {
    Bytes bytes = Eeprom();
    bytes.at(offset) ^= 0x5A;
    return bytes;
  }
};

struct DifferingCase {
  const char* what;
  std::uint32_t firstDifference;
  std::uint32_t tail;  // bytes after the 131,072 of the image
};

TEST_F(KeptBackupTest, ACompleteFileThatDiffersFromTheCardIsLeftAsItWas) {
  const DifferingCase cases[] = {
      {"at the first byte", 0, 0},
      {"in block 600", 600 * image::kBlockSize + 77, 0},
      {"at the last byte", image::kImageSize - 1, 0},
      {"in block 700 of a longer file", 700 * image::kBlockSize, 1000},
  };
  const Bytes card = Eeprom();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes kept = CardImageChangedAt(c.firstDifference);
    kept.resize(image::kImageSize + c.tail, 0xEE);
    WriteDosFile("VBXXXXXX", kept);
    MarkEvents();
    EXPECT_EQ(image::WriteBackup(), ui::kBackupKept);
    EXPECT_EQ(DosFile("VBXXXXXX"), kept);
    EXPECT_EQ(Eeprom(), card);
    ExpectQuiescedOnce();
    EXPECT_TRUE(LedOnlyWhileBlank());
  }
}

TEST_F(KeptBackupTest, AnErasedCardNeverReplacesTheOldBios) {
  const Bytes oldBios = Eeprom();
  WriteDosFile("VBXXXXXX", oldBios);
  SetEeprom(Bytes(image::kImageSize, 0xFF));
  EXPECT_EQ(image::WriteBackup(), ui::kBackupKept);
  EXPECT_EQ(DosFile("VBXXXXXX"), oldBios);
  EXPECT_EQ(Eeprom(), Bytes(image::kImageSize, 0xFF));
}

TEST_F(KeptBackupTest, ACompleteFileThatTheCardStillHoldsIsSavedAsUsual) {
  WriteDosFile("VBXXXXXX", Eeprom());
  EXPECT_EQ(image::WriteBackup(), ui::kSuccess);
  EXPECT_EQ(DosFile("VBXXXXXX"), Eeprom());
  ExpectQuiescedOnce();
  EXPECT_EQ(LedChanges(), 64) << "the same ticks as a backup into a new file";
}

TEST_F(KeptBackupTest, AShorterFileIsWrittenOver) {
  // A block short of an image, or the start of one: what a full disk leaves.
  for (const std::uint32_t size : {0u, 50000u, image::kImageSize - 1}) {
    SCOPED_TRACE(size);
    WriteDosFile("VBXXXXXX", Bytes(size, 0xEE));
    EXPECT_EQ(image::WriteBackup(), ui::kSuccess);
    EXPECT_EQ(DosFile("VBXXXXXX"), Eeprom());
  }
}

TEST_F(KeptBackupTest, ACopyGivenAsTheNewImageFreesTheFile) {
  struct Case {
    const char* what;
    Bytes copy;
    ui::StatusCode status;
  };
  const Bytes kept = imagetest::SyntheticImage();
  ASSERT_NE(kept, Eeprom());
  Bytes longer = kept;
  longer.resize(image::kImageSize + 300, 0x11);
  Bytes shorter = kept;
  shorter.resize(image::kImageSize - image::kBlockSize);
  Bytes lastByteDiffers = kept;
  lastByteDiffers.back() ^= 1;
  const Case cases[] = {
      {"a copy", kept, ui::kSuccess},
      {"a copy with more after the image", longer, ui::kSuccess},
      {"a copy a block short", shorter, ui::kBackupKept},
      {"a copy with another last byte", lastByteDiffers, ui::kBackupKept},
      {"the card's own image", Eeprom(), ui::kBackupKept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDosFile("VBXXXXXX", kept);
    WriteDosFile("OLD.ROM", c.copy);
    UseNewImageFile("OLD.ROM");
    EXPECT_EQ(image::WriteBackup(), c.status);
    EXPECT_EQ(DosFile("VBXXXXXX"), c.status == ui::kSuccess ? Eeprom() : kept);
    EXPECT_EQ(DosFile("OLD.ROM"), c.copy);
    EXPECT_EQ(machine().dos().openFileCount(), 0);
  }
}

TEST_F(KeptBackupTest, AKeptFileThatCannotBeReadAgainIsNotWrittenOver) {
  const Bytes kept = CardImageChangedAt(0x4000);
  WriteDosFile("VBXXXXXX", kept);
  machine().dos().faults().openFailures.push_back({"VBXXXXXX", 2, 0});
  EXPECT_EQ(image::WriteBackup(), ui::kCannotCreateBackup);
  EXPECT_EQ(DosFile("VBXXXXXX"), kept);
  ExpectUntouched();
}

}  // namespace
