// The programming job without faults: a whole upload on every part, the compatibility checks,
// the optional erase and the confirmation, as the user sees them and as the EEPROM ends.
#include <gtest/gtest.h>

#include <set>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

std::vector<std::string> Prefixed(std::vector<std::string> texts) {
  texts.insert(texts.begin(), {kHeader, kCreatingBackup});
  return texts;
}

std::vector<std::string> Then(std::vector<std::string> texts,
                              const std::vector<std::string>& more) {
  texts.insert(texts.end(), more.begin(), more.end());
  return texts;
}

const std::vector<std::string> kReplaceAndUpload = {kReplaceNotice, kUpdateQuestion, kYes,
                                                    kBlankNotice,   kUploadKey,      kVerifying,
                                                    kComplete,      kRebootPrompt};
// The erase accepted and done, up to the update question.
const std::vector<std::string> kEraseAccepted = {
    kEraseNotice, kEraseQuestion, kYes, kErasing, kErased, kUploadNotice, kUpdateQuestion};
const std::vector<std::string> kEraseThenUpload =
    Then(kEraseAccepted, {kYes, kBlankNotice, kUploadKey, kVerifying, kComplete, kRebootPrompt});
const std::vector<std::string> kEraseDeclinedThenUpload =
    Then({kEraseNotice, kEraseQuestion, kNo}, kReplaceAndUpload);
// An erased card holds no BIOS: the old one goes back from VBXXXXXX and is verified.
const std::vector<std::string> kEraseThenOldBiosBack =
    Then(kEraseAccepted, {kNo, kErasedGoesBack, kBlankNotice, kOldBiosKey, kVerifying,
                          kOldBiosRestored, kDeclined, kExitPrompt});

class ProgramCardTest : public CardTest {
 protected:
  // The texts from the header to the reboot prompt or the exit wait, included.
  std::vector<std::string> CardTexts() {
    std::vector<std::string> texts;
    bool inside = false;
    for (const auto& text : Texts()) {
      inside = inside || text == kHeader;
      if (!inside)
        continue;
      texts.push_back(text);
      if (text == kRebootPrompt || text == kExitPrompt)
        break;
    }
    return texts;
  }
  int Erases() { return static_cast<int>(FlashEvents("erase").size()); }
  // Each page programmed once, from offset 0 up.
  void ExpectEveryPageProgrammedOnce() {
    std::vector<std::uint32_t> offsets;
    for (const auto& event : FlashEvents("program")) {
      EXPECT_TRUE(event["ok"].get<bool>()) << event.dump();
      offsets.push_back(event["offset"].get<std::uint32_t>());
    }
    ASSERT_EQ(offsets.size(), image::kBlockCount);
    for (std::uint32_t page = 0; page < image::kBlockCount; ++page)
      EXPECT_EQ(offsets[page], page * image::kBlockSize);
  }
};

class EveryPartTest : public ProgramCardTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryPartTest, ProgramsTheNewImageAndDeletesTheBackup) {
  UseAdapters({{.chip = GetParam()}});
  EXPECT_EQ(RunWithKeys({}, "Y N"), 0);
  EXPECT_EQ(CardTexts(), Prefixed(kReplaceAndUpload));
  EXPECT_EQ(Summary(), ui::kSuccess);
  EXPECT_EQ(Eeprom(), NewImage());
  EXPECT_FALSE(HasFile(kBackup));
  ExpectEveryPageProgrammedOnce();
  // A part that can only clear bits is erased first, the others are not.
  EXPECT_EQ(Erases(),
            sim::FindFlashVariant(GetParam())->method == sim::ProgramMethod::kByteProgram ? 1 : 0);
  ExpectWritesWhileStopped();
}

INSTANTIATE_TEST_SUITE_P(Parts, EveryPartTest, ::testing::ValuesIn(ChipNames()),
                         [](const auto& info) { return TestName(info.param); });

TEST_F(ProgramCardTest, AFileLongerThanTheEepromIsWrittenUpToItsSize) {
  Bytes file = NewImage();
  file.resize(file.size() + 4096, 0x5A);
  PutFile("BIG.ROM", file);
  UseAdapters({{}});
  EXPECT_EQ(RunWithKeys({"-f=BIG.ROM"}, "Y N"), 0);
  EXPECT_TRUE(Shows(kComplete));
  EXPECT_EQ(Eeprom(), NewImage());
  ExpectEveryPageProgrammedOnce();
}

struct CompatCase {
  const char* what;
  std::uint32_t pciId;
  Bytes cardImage;
  std::vector<std::string> arguments;
  ui::StatusCode status;
  const char* errorText;  // null: the card is programmed
};

void PrintTo(const CompatCase& c, std::ostream* out) {
  *out << c.what;
}

class CompatibilityTest : public ProgramCardTest,
                          public ::testing::WithParamInterface<CompatCase> {};

TEST_P(CompatibilityTest, RefusesAnUnsuitableImageBeforeAnyBackup) {
  const CompatCase& c = GetParam();
  UseAdapters({{.image = c.cardImage, .pciId = c.pciId}});
  RunWithKeys(c.arguments, "Y N");
  EXPECT_EQ(Summary(), c.status);
  if (c.errorText == nullptr) {
    EXPECT_EQ(Eeprom(), NewImage());
    EXPECT_TRUE(Shows(kComplete));
    return;
  }
  const Writes expected = {
      {ui::kNormalColour, kHeader}, {ui::kErrorColour, c.errorText}, {ui::kErrorColour, kSupport}};
  EXPECT_EQ(WritesBetween(kHeader, kExitPrompt), expected);
  EXPECT_EQ(Eeprom(), c.cardImage);
  EXPECT_FALSE(HasFile(kBackup));
  EXPECT_TRUE(FlashEvents("program").empty());
  EXPECT_TRUE(FlashEvents("erase").empty());
}

constexpr const char* kChipTypeError = "\nNew BIOS is incompatible with chip-type of device.\n";
constexpr const char* kMemoryError =
    "\nNew BIOS is incompatible with memory configuration of device.\n";
const Bytes kOtherMemory = WithWord(OldImage(), image::kMemoryConfigOffset, 0x4230);
const Bytes kOtherChip = WithWord(OldImage(), image::kChipTypeOffset, 0x104B);

const CompatCase kCompatCases[] = {
    {"device identity differs",
     0x00671033,
     OldImage(),
     {},
     ui::kIncompatibleChipType,
     kChipTypeError},
    {"device identity differs, -o does not skip it",
     0x00BD1033,
     OldImage(),
     {"-o"},
     ui::kIncompatibleChipType,
     kChipTypeError},
    {"memory configuration differs",
     0x0010104A,
     kOtherMemory,
     {},
     ui::kIncompatibleMemoryConfig,
     kMemoryError},
    {"memory configuration differs, -o", 0x0010104A, kOtherMemory, {"-o"}, ui::kSuccess, nullptr},
    {"chip type differs", 0x0010104A, kOtherChip, {}, ui::kIncompatibleChipType, kChipTypeError},
    {"chip type differs, -o", 0x0010104A, kOtherChip, {"-O"}, ui::kSuccess, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompatibilityTest, ::testing::ValuesIn(kCompatCases),
                         [](const auto& info) { return TestName(info.param.what); });

struct EraseCase {
  const char* what;
  std::string chip;
  std::vector<std::string> arguments;
  std::string keys;
  std::vector<std::string> texts;  // after the backup line
  Bytes eeprom;                    // at the end
  bool backupKept;
  ui::StatusCode status;
  int erases;
};

void PrintTo(const EraseCase& c, std::ostream* out) {
  *out << c.what;
}

class EraseAndConfirmTest : public ProgramCardTest,
                            public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseAndConfirmTest, FollowsTheAnswers) {
  const EraseCase& c = GetParam();
  UseAdapters({{.chip = c.chip}});
  RunWithKeys(c.arguments, c.keys);
  EXPECT_EQ(CardTexts(), Prefixed(c.texts));
  EXPECT_EQ(Summary(), c.status);
  EXPECT_EQ(Eeprom(), c.eeprom);
  EXPECT_EQ(HasFile(kBackup), c.backupKept);
  if (c.backupKept) {
    EXPECT_EQ(File(kBackup), OldImage());
  }
  EXPECT_EQ(Erases(), c.erases);
  if (c.erases > 0 || !FlashEvents("program").empty())
    ExpectWritesWhileStopped();
}

const EraseCase kEraseCases[] = {
    {"erase accepted",
     "0x351F",
     {"-e"},
     "YY N",
     kEraseThenUpload,
     NewImage(),
     false,
     ui::kSuccess,
     1},
    {"erase accepted on the byte-program part: erased once",
     "0x2320",
     {"-e"},
     "YY N",
     kEraseThenUpload,
     NewImage(),
     false,
     ui::kSuccess,
     1},
    {"erase declined",
     "0x08BF",
     {"-e"},
     "NY N",
     kEraseDeclinedThenUpload,
     NewImage(),
     false,
     ui::kSuccess,
     0},
    // The byte-program part cannot take the new image over the old one: with the erase
    // declined it is erased before the upload all the same.
    {"erase declined on the byte-program part",
     "0x2320",
     {"-e"},
     "NY N",
     kEraseDeclinedThenUpload,
     NewImage(),
     false,
     ui::kSuccess,
     1},
    {"update declined",
     "0x351F",
     {},
     "N",
     {kReplaceNotice, kUpdateQuestion, kNo, kDeclined, kExitPrompt},
     OldImage(),
     true,
     ui::kUserDeclined,
     0},
    {"erase accepted, update declined: the old BIOS goes back",
     "0x351F",
     {"-e"},
     "YN",
     kEraseThenOldBiosBack,
     OldImage(),
     false,
     ui::kUserDeclined,
     1},
    {"erase accepted, then the keys end at the update question",
     "0x9FDF",
     {"-e"},
     "Y",
     kEraseThenOldBiosBack,
     OldImage(),
     false,
     ui::kUserDeclined,
     1},
    // The re-upload erases the byte-program part once more before it writes.
    {"erase accepted, update declined, byte-program part",
     "0x2320",
     {"-e"},
     "YN",
     kEraseThenOldBiosBack,
     OldImage(),
     false,
     ui::kUserDeclined,
     2},
    {"-n with -e: no question, the upload key still awaited",
     "0x351F",
     {"-n", "-e"},
     " ",
     {kEraseNotice, kErasing, kErased, kUploadNotice, kBlankNotice, kUploadKey, kVerifying,
      kComplete},
     NewImage(),
     false,
     ui::kSuccess,
     1},
};

INSTANTIATE_TEST_SUITE_P(Cases, EraseAndConfirmTest, ::testing::ValuesIn(kEraseCases),
                         [](const auto& info) { return TestName(info.param.what); });

TEST_F(ProgramCardTest, NonInteractiveRunReadsOnlyTheUploadKey) {
  UseAdapters({{}});
  RunWithKeys({"-n", "-e"}, "x");
  std::vector<int> keys;
  for (const auto& event : machine().events().OfKind("key"))
    keys.push_back(event["code"].get<int>());
  EXPECT_EQ(keys, std::vector<int>{'x'});
  EXPECT_EQ(Texts().back(), kComplete) << "no end prompt under -n after a success";
}

}  // namespace
