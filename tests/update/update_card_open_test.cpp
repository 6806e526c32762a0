// Opening an adapter: the ROM window mapping, the EEPROM identifier and -g, and the outcome of
// a card that was not fully enabled at discovery.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kNormal = ui::kNormalColour;
constexpr int kError = ui::kErrorColour;
constexpr const char* kNotExpected =
    "\nEEPROM is not of expected type and cannot be accessed by this utility.\n";

// A part that answers no command shows its array for its identifier: with these first two
// bytes it reads as 0x0000, a word no part of the list gives.
Bytes WithoutSignature() {
  Bytes image = OldImage();
  image[0] = 0;
  image[1] = 0;
  return image;
}

class UpdateCardOpenTest : public CardTest {};

TEST_F(UpdateCardOpenTest, AnUnknownEepromIsRefusedAndEndsTheLoop) {
  UseAdapters({{.chip = "none", .image = WithoutSignature()}, {}});
  RunWithKeys({}, "");
  const Writes expected = {{kNormal, "Multi-card programming mode"},
                           {kNormal, "\n\n"},
                           {kError, kNotExpected},
                           {kNormal, "\nHit any key to continue ... "},
                           {kNormal, "\n\n"},
                           {kError, kSupport},
                           {kNormal, kExitPrompt}};
  EXPECT_EQ(WritesBetween("Multi-card programming mode", ""), expected)
      << "nothing shown for the refused card, and the next card is not treated";
  EXPECT_EQ(Summary(), ui::kEepromNotExpected);
  EXPECT_EQ(Eeprom(0), WithoutSignature());
  EXPECT_EQ(Eeprom(1), OldImage());
  EXPECT_FALSE(HasFile(kBackup));
  EXPECT_TRUE(FlashEvents("program").empty());
}

TEST_F(UpdateCardOpenTest, IgnoringTheIdentifierLetsTheJobRun) {
  UseAdapters({{.chip = "none", .image = WithoutSignature()}});
  RunWithKeys({"-g", "-i"}, "");
  EXPECT_EQ(WritesBetween(kHeader, kExitPrompt),
            Writes({{kNormal, kHeader},
                    {kNormal,
                     "Quendril VTQ BIOS to be uploaded (from file VBFLASH.EXE) has a "
                     "revision of 01.69.\n"},
                    {kNormal, "BIOS on card has a revision of 01.50."},
                    {kNormal, "\nWarning. BIOS on card is corrupt.\n"}}));
  EXPECT_EQ(Summary(), ui::kSuccess);
}

TEST_F(UpdateCardOpenTest, TheArraySignatureIsAnAcceptedIdentifier) {
  // A part that never answers the identifier command and holds a BIOS reads as 0xAA55.
  UseAdapters({{.chip = "none"}});
  RunWithKeys({"-i"}, "");
  EXPECT_TRUE(Shows(kHeader));
  EXPECT_EQ(Summary(), ui::kSuccess);
}

TEST_F(UpdateCardOpenTest, ARefusedMappingSkipsTheCardAndTheLoopGoesOn) {
  // The host will not map card 0's EEPROM window, 0x03FC0000 above its first aperture.
  UseAdapters({{}, {}},
              sim::Json{{"refuseMappings",
                         sim::Json::array({sim::Json::array({"0xE3FC0000", "0x20000"})})}});
  RunWithKeys({"-i"}, "");
  const Writes expected = {
      {kNormal, "Multi-card information mode"},
      {kNormal, "\n\n"},
      {kError, "\nCan't map on-chip BIOS to addressable range.\n"},
      {kNormal, "\nHit any key to continue ... "},
      {kNormal, "\n\n"},
      {kNormal, "-- Quendril VTQ --   (Card 1)\n\n"},
      {kNormal,
       "Quendril VTQ BIOS to be uploaded (from file VBFLASH.EXE) has a revision of 01.69.\n"},
      {kNormal, "BIOS on card 1 has a revision of 01.50."},
      {kError, kSupport},
      {kNormal, kExitPrompt}};
  EXPECT_EQ(WritesBetween("Multi-card information mode", ""), expected);
  EXPECT_EQ(Summary(), ui::kCannotMapBios);
}

TEST_F(UpdateCardOpenTest, ACardNotEnabledAtDiscoveryIsShownButLeftOutOfTheSummary) {
  // Memory and bus-master decoding on, I/O decoding off.
  UseAdapters({{.image = WithWord(OldImage(), image::kChipTypeOffset, 0x104B), .command = 6}});
  RunWithKeys({}, "N");
  const Writes expected = {{kNormal, kHeader},
                           {kError, "\nNew BIOS is incompatible with chip-type of device.\n"},
                           {kNormal, kRebootPrompt},
                           {kNormal, kNo}};
  EXPECT_EQ(WritesBetween(kHeader, ""), expected) << "no support line, and the reboot offered";
  EXPECT_EQ(Summary(), ui::kSuccess);
}

struct CloseCase {
  const char* what;
  std::string chip;
  Bytes image;
  std::vector<std::string> arguments;
  sim::Json extra;  // machine description
  bool mapped;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.what;
}

class CloseCardTest : public CardTest, public ::testing::WithParamInterface<CloseCase> {};

// Found with memory decoding off (command word 0x0005): every end after a successful mapping
// releases the register window and writes back the command word found, so decoding is off
// again; a refused mapping opens nothing.
TEST_P(CloseCardTest, ClosesTheAdapterOnEveryEndAfterTheMapping) {
  const CloseCase& c = GetParam();
  UseAdapters({{.chip = c.chip, .image = c.image, .command = 0x0005}}, c.extra);
  RunWithKeys(c.arguments, "Y N");
  std::vector<std::uint32_t> commandWrites;
  for (const auto& event : machine().events().OfKind("cfg-write")) {
    if (event["reg"] == 4)
      commandWrites.push_back(event["value"].get<std::uint32_t>() & 0xFFFF);
  }
  const auto unmaps = machine().events().OfKind("unmap");
  if (c.mapped) {
    EXPECT_EQ(commandWrites, (std::vector<std::uint32_t>{0x0007, 0x0005}));
    EXPECT_EQ(unmaps.size(), 1u);
  } else {
    EXPECT_TRUE(commandWrites.empty());
    EXPECT_TRUE(unmaps.empty());
  }
  EXPECT_EQ(machine().hardware().adapter(0).Command() & 0x7, 0x5);
}

const sim::Json kNoExtra = sim::Json::object();
const CloseCase kCloseCases[] = {
    {"information", "0x351F", OldImage(), {"-i"}, kNoExtra, true},
    {"comparison", "0x351F", OldImage(), {"-c"}, kNoExtra, true},
    {"programming", "0x351F", OldImage(), {}, kNoExtra, true},
    {"incompatible image",
     "0x351F",
     WithWord(OldImage(), image::kChipTypeOffset, 1),
     {},
     kNoExtra,
     true},
    {"refused identifier", "none", WithoutSignature(), {}, kNoExtra, true},
    {"refused mapping",
     "0x351F",
     OldImage(),
     {},
     sim::Json{{"refuseMappings", sim::Json::array({sim::Json::array({"0xE3FC0000", "0x20000"})})}},
     false},
};

INSTANTIATE_TEST_SUITE_P(Jobs, CloseCardTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return TestName(info.param.what); });

}  // namespace
