// Opening an adapter: the ROM window mapping, the EEPROM identifier and -g, and the outcome of
// a card that was not fully enabled at discovery.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr int kNormal = control::kNormalColour;
constexpr int kError = control::kErrorColour;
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
  EXPECT_EQ(Summary(), control::kEepromNotExpected);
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
                    {kNormal, "BIOS on card has a revision of 01.50."}}));
  EXPECT_EQ(Summary(), control::kSuccess);
}

TEST_F(UpdateCardOpenTest, TheArraySignatureIsAnAcceptedIdentifier) {
  // A part that never answers the identifier command and holds a BIOS reads as 0xAA55.
  UseAdapters({{.chip = "none"}});
  RunWithKeys({"-i"}, "");
  EXPECT_TRUE(Shows(kHeader));
  EXPECT_EQ(Summary(), control::kSuccess);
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
  EXPECT_EQ(Summary(), control::kCannotMapBios);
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
  EXPECT_EQ(Summary(), control::kSuccess);
}

TEST_F(UpdateCardOpenTest, TheAdapterIsClosedWithTheCommandWordFound) {
  // Found with memory decoding off: opened with it on for the EEPROM window, then closed.
  UseAdapters({{.command = 0x0005}});
  RunWithKeys({}, "Y N");
  const auto& adapter = machine().hardware().adapter(0);
  EXPECT_EQ(adapter.Command() & 0x7, 0x5);
  EXPECT_EQ(Eeprom(), NewImage());
}

}  // namespace
