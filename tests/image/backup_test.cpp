// Saving the on-card BIOS to "VBXXXXXX" on the simulated PC.
#include <gtest/gtest.h>

#include "image/backup_and_verify.h"
#include "image/backup_name.h"
#include "tests/image/card_fixture.h"

namespace {

using imagetest::Bytes;

class BackupTest : public imagetest::CardTest {};

TEST_F(BackupTest, SavesTheWholeEepromInOneQuiescedPass) {
  const Bytes eeprom = Eeprom();
  ASSERT_EQ(eeprom, imagetest::OlderImage()) << "the default card carries the older image";
  EXPECT_EQ(image::WriteBackup(), ui::kSuccess);
  EXPECT_EQ(DosFile("VBXXXXXX"), eeprom);
  ExpectQuiescedOnce();
  EXPECT_EQ(LedChanges(), 64) << "1,024 ticks blink every 16 blocks; the last tick finds it off";
  EXPECT_TRUE(LedOnlyWhileBlank());
  // The one file operation that fails is the look for a backup kept by an earlier run.
  EXPECT_EQ(Count("file", "ok", false), 1);
  EXPECT_EQ(Since("file").front()["op"], "open-read");
  EXPECT_EQ(Since("file").front()["ok"], false);
  EXPECT_EQ(Since("file").back()["op"], "clear-attr");
  EXPECT_EQ(Eeprom(), eeprom) << "reading never changes the part";
}

TEST_F(BackupTest, LongerOldBackupKeepsItsTail) {
  // An old file that starts with what the card holds: a complete one that differs is kept.
  Bytes old = Eeprom();
  old.resize(image::kImageSize + 1000, 0xEE);
  WriteDosFile("VBXXXXXX", old);
  EXPECT_EQ(image::WriteBackup(), ui::kSuccess);
  const Bytes file = DosFile("VBXXXXXX");
  ASSERT_EQ(file.size(), image::kImageSize + 1000);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + image::kImageSize), Eeprom());
  EXPECT_EQ(Bytes(file.begin() + image::kImageSize, file.end()), Bytes(1000, 0xEE));
}

TEST_F(BackupTest, FullDiskLeavesTheShorterFile) {
  machine().dos().faults().diskBytesLeft = 50000;  // 390 blocks and a part of the next
  EXPECT_EQ(image::WriteBackup(), ui::kCannotWriteBackup);
  const Bytes file = DosFile("VBXXXXXX");
  ASSERT_EQ(file.size(), 50000u);
  const Bytes eeprom = Eeprom();
  EXPECT_EQ(file, Bytes(eeprom.begin(), eeprom.begin() + 50000));
  ExpectQuiescedOnce();
  EXPECT_EQ(LedChanges(), 26) << "25 blinks up to block 384, then off";
}

TEST_F(BackupTest, FileThatCannotBeOpenedStopsBeforeThePass) {
  // The second open: the first is the look for a kept backup, which finds none.
  machine().dos().faults().openFailures.push_back({"VBXXXXXX", 2, 0});
  EXPECT_EQ(image::WriteBackup(), ui::kCannotCreateBackup);
  EXPECT_FALSE(std::filesystem::exists(folder() / "VBXXXXXX"));
  ExpectUntouched();
}

TEST_F(BackupTest, NeverWritesOverTheNewImageFile) {
  // Restoring a kept backup with -f=VBXXXXXX: the file must reach the card as it is.
  const Bytes kept = imagetest::SyntheticImage();
  WriteDosFile("VBXXXXXX", kept);
  for (const char* name : {"VBXXXXXX", "vbxxxxxx", ".\\VBXXXXXX", "C:VBXXXXXX"}) {
    SCOPED_TRACE(name);
    UseNewImageFile(name);
    EXPECT_EQ(image::WriteBackup(), ui::kCannotCreateBackup);
    EXPECT_EQ(DosFile("VBXXXXXX"), kept);
    EXPECT_TRUE(Since("file").empty()) << "the file is not even opened";
    ExpectUntouched();
  }
  // Another file is no reason to refuse.
  WriteDosFile("NEW.BIN", kept);
  UseNewImageFile("NEW.BIN");
  EXPECT_EQ(image::WriteBackup(), ui::kSuccess);
  EXPECT_EQ(DosFile("VBXXXXXX"), Eeprom());
}

TEST(BackupFileName, NamesThatMayStandForTheBackupFile) {
  struct Case {
    const char* name;
    bool same;
  };
  const Case cases[] = {
      {"VBXXXXXX", true},
      {"vbXxXxXx", true},
      {"VBXXXXXX.", true},       // DOS drops an empty extension
      {"VBXXXXXXLONGER", true},  // and keeps eight characters of the name
      {"VBXXXXXX.   ", true},
      {".\\VBXXXXXX", true},
      {"C:VBXXXXXX", true},
      {"C:\\FLASH\\..\\VBXXXXXX", true},
      {"A:/saved/vbxxxxxx", true},  // may be the current folder of drive A: we cannot tell
      {"\\VBXXXXXX", true},
      {"VBXXXXXX.BIN", false},
      {"VBXXXXXX.B", false},
      {"VBXXXXX", false},
      {"XVBXXXXXX", false},
      {"VBXXXXXX\\NEW.BIN", false},
      {"NEW.BIN", false},
      {"", false},
      {"C:", false},
      {".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image::NamesBackupFile(c.name), c.same) << c.name;
  }
}

}  // namespace
