// Runs that once lost a BIOS, hid a failure or answered a question nobody asked, each as the
// user met it: what the screen says to the end, what the EEPROM holds, what VBXXXXXX holds.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kNormal = ui::kNormalColour;
constexpr int kError = ui::kErrorColour;

Bytes Cut(Bytes image, std::size_t size) {
  image.resize(size);
  return image;
}

Bytes Longer(Bytes image, std::size_t more) {
  image.resize(image.size() + more, 0x5A);
  return image;
}

// What VBXXXXXX holds when the run ends.
enum class Backup { kNone, kOldBios };

struct EndingCase {
  const char* what;
  std::string chip;
  std::vector<std::string> arguments;
  std::string keys;
  std::vector<std::string> faults;
  Bytes newImageFile;  // NEW.ROM, when not empty
  std::string from;    // the first text of the writes checked
  Writes writes;       // from it to the end of the run
  Bytes eeprom;        // at the end
  Backup backup;
  ui::StatusCode summary;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.what;
}

class EndingSoundlyTest : public CardTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingSoundlyTest, TheScreenTheEepromAndTheFilesAgree) {
  const EndingCase& c = GetParam();
  UseAdapters({{.chip = c.chip}});
  options().faults = c.faults;
  if (!c.newImageFile.empty())
    PutFile("NEW.ROM", c.newImageFile);
  RunWithKeys(c.arguments, c.keys);

  EXPECT_EQ(WritesBetween(c.from, ""), c.writes) << ScreenText();
  EXPECT_EQ(Summary(), c.summary);
  EXPECT_EQ(Eeprom(), c.eeprom);
  if (c.backup == Backup::kNone) {
    EXPECT_FALSE(HasFile(kBackup));
  } else {
    EXPECT_EQ(File(kBackup), OldImage());
  }
  if (!c.newImageFile.empty()) {
    EXPECT_EQ(File("NEW.ROM"), c.newImageFile);
  }
  if (!FlashEvents("program").empty())
    ExpectWritesWhileStopped();
}

const Writes kShortFileRefused = {
    {kError, "\nCan't read new BIOS file image.\n"}, {kError, kSupport}, {kNormal, kExitPrompt}};
const char* const kDifferent = "\nBIOS images are different.\n";
const char* const kWriteFailureLine = "\nData validation failure writing new BIOS.\n";
// The old BIOS is back, but the new one did not go in: the run says so, asks for support
// (not before rebooting, which is safe), and offers no reboot.
const Writes kWriteFailedRestored = {{kNormal, kUploadKey},       {kNormal, kUploadFailed},
                                     {kNormal, kVerifying},       {kNormal, kOldBiosRestored},
                                     {kError, kWriteFailureLine}, {kError, kSupport},
                                     {kNormal, kExitPrompt}};
const Writes kUploadedRebootDeclined =
    Normal({kUploadKey, kVerifying, kComplete, kRebootPrompt, kNo});
const char* const kNewFileLine =
    "Quendril VTQ BIOS to be uploaded (from file NEW.ROM) has a revision of 01.69.\n";

const EndingCase kEndingCases[] = {
    // Shift+F6 is 0, 0x59: no longer a Y.
    {"an extended key at the update question",
     "0x351F",
     {},
     "\\x00\\x59 n",
     {},
     {},
     kReplaceNotice,
     Normal({kReplaceNotice, kUpdateQuestion, kNo, kDeclined, kExitPrompt}),
     OldImage(),
     Backup::kOldBios,
     ui::kUserDeclined},
    // The key wait takes both bytes: the 0x59 is not left to answer the reboot question.
    {"an extended key at the upload wait",
     "0x351F",
     {},
     "y\\x00\\x59n",
     {},
     {},
     kUploadKey,
     kUploadedRebootDeclined,
     NewImage(),
     Backup::kNone,
     ui::kSuccess},
    {"extended keys at the erase question under -e",
     "0x351F",
     {"-e"},
     "\\x00\\x59\\x00\\x15n\\x00\\x59n",
     {},
     {},
     kEraseNotice,
     Normal({kEraseNotice, kEraseQuestion, kNo, kReplaceNotice, kUpdateQuestion, kNo, kDeclined,
             kExitPrompt}),
     OldImage(),
     Backup::kOldBios,
     ui::kUserDeclined},
    {"a write-protected part",
     "0x351F",
     {},
     "\\r \\r",
     {"write-protect"},
     {},
     kUploadKey,
     kWriteFailedRestored,
     OldImage(),
     Backup::kNone,
     ui::kNewBiosWriteFailed & ~ui::kCritical},
    {"a page that fails twice",
     "0x08BF",
     {},
     "Y  ",
     {"page-fail:0x4000:2"},
     {},
     kUploadKey,
     kWriteFailedRestored,
     OldImage(),
     Backup::kNone,
     ui::kNewBiosWriteFailed & ~ui::kCritical},
    {"a verification that fails",
     "0x9FDF",
     {"-f=NEW.ROM"},
     "Y  ",
     {"open-fail:NEW.ROM:3"},
     NewImage(),
     kUploadKey,
     {{kNormal, kUploadKey},
      {kNormal, kVerifying},
      {kNormal, kVerificationFailed},
      {kNormal, kVerifying},
      {kNormal, kOldBiosRestored},
      {kError, "\nCan't open new BIOS file image.\n"},
      {kError, kSupport},
      {kNormal, kExitPrompt}},
     OldImage(),
     Backup::kNone,
     ui::kCannotOpenNewImage},
    // An accepted erase, then a declined update: the card is not left blank.
    {"an erase accepted, the update declined",
     "0x351F",
     {"-e"},
     "\\rn  ",
     {},
     {},
     kErased,
     Normal({kErased, kUploadNotice, kUpdateQuestion, kNo, kErasedGoesBack, kBlankNotice,
             kOldBiosKey, kVerifying, kOldBiosRestored, kDeclined, kExitPrompt}),
     OldImage(),
     Backup::kNone,
     ui::kUserDeclined},
    {"an erase accepted, the update declined, the old BIOS not written back",
     "0x351F",
     {"-e"},
     "\\rn  ",
     {"page-fail:0:2"},
     {},
     kErased,
     {{kNormal, kErased},
      {kNormal, kUploadNotice},
      {kNormal, kUpdateQuestion},
      {kNormal, kNo},
      {kNormal, kErasedGoesBack},
      {kNormal, kBlankNotice},
      {kNormal, kOldBiosKey},
      {kNormal, kOldBiosKept},
      // Nothing new was written: not the new BIOS's write failure, the old one's failed
      // re-upload.
      {kError, "\nData compare failure.\n"},
      {kError, kSupportBeforeReboot},
      {kNormal, kExitPrompt}},
     Bytes(image::kImageSize, 0xFF),
     Backup::kOldBios,
     ui::kDataCompareFailure},
    // The byte-program part can only clear bits: with the erase declined it is erased anyway.
    {"the erase declined on the byte-program part",
     "0x2320",
     {"-e"},
     "NY N",
     {},
     {},
     kUploadKey,
     kUploadedRebootDeclined,
     NewImage(),
     Backup::kNone,
     ui::kSuccess},
    // A file shorter than the EEPROM would leave half of one BIOS over the other.
    {"a 64 KB file with a good checksum",
     "0x351F",
     {"-f=NEW.ROM"},
     "Y N",
     {},
     Cut(NewImage(), 65536),
     kShortFileRefused.front().second,
     kShortFileRefused,
     OldImage(),
     Backup::kNone,
     ui::kNewImageTooShort},
    {"a file one byte short",
     "0x2320",
     {"-f=NEW.ROM", "-e", "-n"},
     "",
     {},
     Cut(NewImage(), image::kImageSize - 1),
     kShortFileRefused.front().second,
     kShortFileRefused,
     OldImage(),
     Backup::kNone,
     ui::kNewImageTooShort},
    // A comparison is card by card: a short file that matches the card as far as it goes is
    // told different, with its own status, and the loop would go on.
    {"a 64 KB file compared",
     "0x351F",
     {"-c", "-f=NEW.ROM"},
     "",
     {},
     Cut(OldImage(), 65536),
     kDifferent,
     {{kNormal, kDifferent},
      {kError, "\nCan't read new BIOS file image.\n"},
      {kError, kSupport},
      {kNormal, kExitPrompt}},
     OldImage(),
     Backup::kNone,
     0x00200036},
    {"a 64 KB file of another image compared",
     "0x351F",
     {"-c", "-f=NEW.ROM"},
     "",
     {},
     Cut(NewImage(), 65536),
     kDifferent,
     {{kNormal, kDifferent},
      {kError, "\nData compare failure.\n"},
      {kError, kSupport},
      {kNormal, kExitPrompt}},
     OldImage(),
     Backup::kNone,
     0x00040013},
    {"a 64 KB file's revision",
     "0x351F",
     {"-i", "-f=NEW.ROM"},
     "",
     {},
     Cut(NewImage(), 65536),
     kHeader,
     Normal({kHeader, kNewFileLine, "BIOS on card has a revision of 01.50.", kExitPrompt}),
     OldImage(),
     Backup::kNone,
     ui::kSuccess},
    {"a file one block longer than the EEPROM",
     "0x351F",
     {"-f=NEW.ROM"},
     "Y N",
     {},
     Longer(NewImage(), 128),
     kUploadKey,
     kUploadedRebootDeclined,
     NewImage(),
     Backup::kNone,
     ui::kSuccess},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndingSoundlyTest, ::testing::ValuesIn(kEndingCases),
                         [](const auto& info) { return TestName(info.param.what); });

// The power goes while the initialisation part of the new image is being written; the card then
// shows the new revision over a BIOS that does not hold together, and -i says so.
TEST_F(CardTest, AfterAPowerLossTheInformationJobCallsTheCardCorrupt) {
  UseAdapters({{}});
  options().faults = {"power-off:100"};
  RunWithKeys({}, "Y ");
  ASSERT_EQ(machine().events().OfKind("exit").size(), 1u);

  sim::MachineOptions again = options();
  again.faults.clear();
  again.keys.script = "";
  sim::Machine pc(again);
  EXPECT_EQ(pc.Run({"-i"}), 0);
  const std::string screen = pc.screen().Transcript();
  EXPECT_NE(
      screen.find("BIOS on card has a revision of 01.69.\nWarning. BIOS on card is corrupt.\n"),
      std::string::npos)
      << screen;
  EXPECT_EQ(pc.hardware().adapter(0).chip().Contents(),
            FirstPagesOver(NewImage(), OldImage(), 100));
  EXPECT_EQ(File(kBackup), OldImage());
}

}  // namespace
