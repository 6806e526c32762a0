// Programming when something fails: a page, the verification, the backup file, the new-image
// file. Each run ends with the new image verified, the old BIOS verified, or the old BIOS kept
// in VBXXXXXX and named, and the screen says which.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kNormal = ui::kNormalColour;
constexpr int kError = ui::kErrorColour;

// An offset where the two images differ, and a fault that makes the part read the old byte
// there for ever: the new image goes in but never verifies, the old one does.
constexpr std::uint32_t kStuckOffset = 0x5000;
std::string StuckAtOldByte() {
  return "stuck:" + std::to_string(kStuckOffset) + ":" + std::to_string(OldImage()[kStuckOffset]);
}

// What follows the backup line in a run that reaches the upload, then the given writes.
Writes UploadThen(const Writes& rest) {
  Writes writes = Normal({kReplaceNotice, kUpdateQuestion, kYes, kBlankNotice, kUploadKey});
  writes.insert(writes.end(), rest.begin(), rest.end());
  return writes;
}

Writes Then(Writes writes, const Writes& more) {
  writes.insert(writes.end(), more.begin(), more.end());
  return writes;
}

enum class Ends { kNewImage, kOldImage, kOldBiosKept, kUntouched, kBackupCut };

struct RecoveryCase {
  const char* what;
  std::string chip;
  std::vector<std::string> faults;
  Bytes newImageFile;  // written as NEW.ROM and given with -f= when not empty
  Writes writes;       // after the backup line, up to the end prompt included
  Ends ends;
  ui::StatusCode status;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) {
  *out << c.what;
}

class RecoveryTest : public CardTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, EndsInAStateTheScreenTellsTruly) {
  const RecoveryCase& c = GetParam();
  ASSERT_NE(OldImage()[kStuckOffset], NewImage()[kStuckOffset]);
  UseAdapters({{.chip = c.chip}});
  options().faults = c.faults;
  std::vector<std::string> arguments;
  if (!c.newImageFile.empty()) {
    PutFile("NEW.ROM", c.newImageFile);
    arguments.push_back("-f=NEW.ROM");
  }
  RunWithKeys(arguments, "Y N");

  Writes writes = WritesBetween(kCreatingBackup, "");
  ASSERT_FALSE(writes.empty()) << ScreenText();
  writes.erase(writes.begin());
  EXPECT_EQ(writes, c.writes);
  EXPECT_EQ(Summary(), c.status);
  switch (c.ends) {
    case Ends::kNewImage:
      EXPECT_EQ(Eeprom(), NewImage());
      EXPECT_FALSE(HasFile(kBackup));
      break;
    case Ends::kOldImage:
      EXPECT_EQ(Eeprom(), OldImage());
      EXPECT_FALSE(HasFile(kBackup)) << "deleted after the old BIOS verified";
      break;
    case Ends::kOldBiosKept:
      EXPECT_NE(Eeprom(), NewImage());
      EXPECT_EQ(File(kBackup), OldImage());
      break;
    case Ends::kUntouched:
      EXPECT_EQ(Eeprom(), OldImage());
      EXPECT_TRUE(FlashEvents("program").empty());
      break;
    case Ends::kBackupCut: {
      EXPECT_EQ(Eeprom(), OldImage());
      EXPECT_TRUE(FlashEvents("program").empty());
      const Bytes backup = File(kBackup);
      EXPECT_LT(backup.size(), image::kImageSize);
      EXPECT_TRUE(std::equal(backup.begin(), backup.end(), OldImage().begin()));
      break;
    }
  }
  if (!FlashEvents("program").empty())
    ExpectWritesWhileStopped();
}

// The old BIOS is back: the run still says that the new one did not go in, and asks for
// support, though not before a reboot, which is safe again; no reboot is offered.
Writes RestoredAfter(const char* error) {
  return {{kNormal, kUploadFailed}, {kNormal, kVerifying}, {kNormal, kOldBiosRestored},
          {kError, error},          {kError, kSupport},    {kNormal, kExitPrompt}};
}
const Writes kRestored = RestoredAfter("\nData validation failure writing new BIOS.\n");
constexpr ui::StatusCode kWriteFailedRestored = ui::kNewBiosWriteFailed & ~ui::kCritical;
const Writes kNotRestored = Normal({kUploadFailed, kOldBiosKept});
const Writes kWriteFailure = {{kError, "\nData validation failure writing new BIOS.\n"},
                              {kError, kSupportBeforeReboot},
                              {kNormal, kExitPrompt}};
const Writes kCompareFailure = {
    {kError, "\nData compare failure.\n"}, {kError, kSupportBeforeReboot}, {kNormal, kExitPrompt}};
const Writes kUploadedRebootDeclined = Normal({kVerifying, kComplete, kRebootPrompt, kNo});
// The new image never verifies; the old one, written back, does.
const Writes kCompareFailedRestored = {
    {kNormal, kVerifying},       {kNormal, kVerificationFailed},        {kNormal, kVerifying},
    {kNormal, kOldBiosRestored}, {kError, "\nData compare failure.\n"}, {kError, kSupport},
    {kNormal, kExitPrompt}};

// A failed page write ends in its normal time and leaves the page erased: the poll of its last
// byte sees the failure only when that byte has bit 7 clear. The page at 0x1080 ends so in both
// images; the page at 0x1000 ends in a byte with bit 7 set in the new image, the page at 0x1380
// in both, so that those failures come to light only at the verification.
const RecoveryCase kRecoveryCases[] = {
    {"a page fails once",
     "0x351F",
     {"page-fail:0x1080"},
     {},
     UploadThen(kUploadedRebootDeclined),
     Ends::kNewImage,
     ui::kSuccess},
    {"a byte fails once on the byte-program part",
     "0x2320",
     {"page-fail:0x1000"},
     {},
     UploadThen(kUploadedRebootDeclined),
     Ends::kNewImage,
     ui::kSuccess},
    {"a page fails once unseen by the poll",
     "0x351F",
     {"page-fail:0x1000"},
     {},
     UploadThen(kCompareFailedRestored),
     Ends::kOldImage,
     ui::kDataCompareFailure & ~ui::kCritical},
    {"a page fails twice",
     "0x351F",
     {"page-fail:0x1080:2"},
     {},
     UploadThen(kRestored),
     Ends::kOldImage,
     kWriteFailedRestored},
    {"a page fails twice on the byte-program part",
     "0x2320",
     {"page-fail:0x1000:2"},
     {},
     UploadThen(kRestored),
     Ends::kOldImage,
     kWriteFailedRestored},
    // The erase before the upload fails and leaves the old BIOS: the bytes the new image
    // needs raised fail with DQ5, and the old BIOS, written over itself, goes back.
    {"the erase fails on the byte-program part",
     "0x2320",
     {"erase-fail"},
     {},
     UploadThen(kRestored),
     Ends::kOldImage,
     kWriteFailedRestored},
    {"the re-upload fails too",
     "0x08BF",
     {"page-fail:0x1080:4"},
     {},
     UploadThen(Then(kNotRestored, kWriteFailure)),
     Ends::kOldBiosKept,
     ui::kNewBiosWriteFailed},
    // Seen only by the verification of the new image, then by the poll of the old BIOS.
    {"a page always fails, the new image's failure unseen by the poll",
     "0x08BF",
     {"page-fail:0x1000:always"},
     {},
     UploadThen(Then(Normal({kVerifying, kVerificationFailed, kOldBiosKept}), kCompareFailure)),
     Ends::kOldBiosKept,
     ui::kDataCompareFailure},
    // Seen by neither poll: both verifications fail, and VBXXXXXX is named.
    {"a page always fails, unseen by every poll",
     "0x9FDF",
     {"page-fail:0x1380:always"},
     {},
     UploadThen(Then(Normal({kVerifying, kVerificationFailed, kVerifying, kOldBiosKept}),
                     kCompareFailure)),
     Ends::kOldBiosKept,
     ui::kDataCompareFailure},
    {"a page that always fails, byte-program part",
     "0x2320",
     {"page-fail:0x1F7F:always"},
     {},
     UploadThen(Then(kNotRestored, kWriteFailure)),
     Ends::kOldBiosKept,
     ui::kNewBiosWriteFailed},
    {"the verification fails",
     "0x351F",
     {StuckAtOldByte()},
     {},
     UploadThen(kCompareFailedRestored),
     Ends::kOldImage,
     ui::kDataCompareFailure & ~ui::kCritical},
    {"the backup cannot be created",
     "0x351F",
     {"open-fail:VBXXXXXX"},
     {},
     {{kError, "\nCan't create backup BIOS file image.\n"},
      {kError, kSupport},
      {kNormal, kExitPrompt}},
     Ends::kUntouched,
     ui::kCannotCreateBackup},
    {"the backup cannot be written",
     "0x351F",
     {"disk-full:65536"},
     {},
     {{kError, "\nCan't write backup BIOS file image.\n"},
      {kError, kSupport},
      {kNormal, kExitPrompt}},
     Ends::kBackupCut,
     ui::kCannotWriteBackup},
    // The third open of VBXXXXXX: after the look for a kept backup and the backup itself.
    {"the backup cannot be opened again",
     "0x351F",
     {"page-fail:0x1080:2", "open-fail:VBXXXXXX:3"},
     {},
     UploadThen(Then(kNotRestored, {{kError, "\nCan't open backup BIOS file image.\n"},
                                    {kError, kSupportBeforeReboot},
                                    {kNormal, kExitPrompt}})),
     Ends::kOldBiosKept,
     ui::kCannotOpenBackup},
    // Opened at start-up, the file has gone by the upload: nothing was written, and the run
    // says so rather than verifying an upload that never happened.
    {"the new-image file has gone",
     "0x351F",
     {"open-fail:NEW.ROM:2"},
     NewImage(),
     UploadThen(kRestored),
     Ends::kOldImage,
     kWriteFailedRestored},
    {"the new-image file has gone, byte-program part erased",
     "0x2320",
     {"open-fail:NEW.ROM:2"},
     NewImage(),
     UploadThen(kRestored),
     Ends::kOldImage,
     kWriteFailedRestored},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryTest, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return TestName(info.param.what); });

class RetryTest : public CardTest {
 protected:
  std::vector<std::pair<std::uint32_t, bool>> Programs() {
    std::vector<std::pair<std::uint32_t, bool>> programs;
    for (const auto& event : FlashEvents("program"))
      programs.emplace_back(event["offset"].get<std::uint32_t>(), event["ok"].get<bool>());
    return programs;
  }
};

TEST_F(RetryTest, AFailedPageIsTriedOnceMore) {
  UseAdapters({{}});
  options().faults = {"page-fail:0x1080"};  // its last byte has bit 7 clear: the poll sees it
  RunWithKeys({}, "Y N");
  const auto programs = Programs();
  ASSERT_EQ(programs.size(), image::kBlockCount + 1);
  EXPECT_EQ(programs[33], std::make_pair(0x1080u, false));
  EXPECT_EQ(programs[34], std::make_pair(0x1080u, true));
}

TEST_F(RetryTest, APageFailingTwiceStopsTheUploadAndTheOldBiosGoesBackFromOffsetZero) {
  UseAdapters({{.chip = "0x2320"}});
  options().faults = {"page-fail:0x1000:2"};
  RunWithKeys({}, "Y N");
  const auto programs = Programs();
  // Pages 0 to 31, page 32 twice (its first byte failing), then all 1,024 pages of the backup.
  ASSERT_EQ(programs.size(), 32 + 2 + image::kBlockCount);
  for (std::uint32_t page = 0; page < 32; ++page)
    EXPECT_EQ(programs[page], std::make_pair(page * 128, true));
  EXPECT_EQ(programs[32], std::make_pair(0x1000u, false));
  EXPECT_EQ(programs[33], std::make_pair(0x1000u, false));
  for (std::uint32_t page = 0; page < image::kBlockCount; ++page)
    EXPECT_EQ(programs[34 + page], std::make_pair(page * 128, true));
  // The byte-program part is erased before each upload, and written only while stopped.
  const auto erases = FlashEvents("erase");
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_LT(erases[1]["t"].get<std::uint64_t>(), FlashEvents("program")[34]["t"]);
  EXPECT_GT(erases[1]["t"].get<std::uint64_t>(), FlashEvents("program")[33]["t"]);
  ExpectWritesWhileStopped();
}

}  // namespace
