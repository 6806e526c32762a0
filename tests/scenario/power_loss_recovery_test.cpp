// The power goes halfway through an upload. The EEPROM keeps what was written, VBXXXXXX keeps
// the old BIOS, and the user brings the card back as the program told them: a copy of the
// backup under another name, programmed with -f=.
#include <gtest/gtest.h>

#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;

constexpr std::uint32_t kLostPage = 512;

class PowerLossRecoveryTest : public CardTest, public ::testing::WithParamInterface<std::string> {
 protected:
  Bytes CardFile() { return testsupport::ReadHostFile(folder() / "pc" / "card0.rom"); }
};

TEST_P(PowerLossRecoveryTest, TheKeptBackupBringsTheOldBiosBack) {
  const bool byteProgram = GetParam() == "0x2320";
  UseAdapters({{.chip = GetParam()}});
  options().faults = {"power-off:" + std::to_string(kLostPage)};
  RunWithKeys({}, "Y ");

  const auto exits = machine().events().OfKind("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_TRUE(exits[0].value("powerLoss", false));
  EXPECT_EQ(Texts().back(), kUploadKey) << "the run stopped in the upload";
  // Pages below the lost one hold the new image, the rest what was there before the upload:
  // the old BIOS, or the erased state on the part that is erased first.
  const Bytes halfWritten = CardFile();
  ASSERT_EQ(halfWritten.size(), image::kImageSize);
  const std::uint32_t split = kLostPage * image::kBlockSize;
  const Bytes newImage = NewImage();
  const Bytes oldImage = OldImage();
  EXPECT_TRUE(std::equal(newImage.begin(), newImage.begin() + split, halfWritten.begin()));
  for (std::uint32_t i = split; i < image::kImageSize; ++i) {
    ASSERT_EQ(halfWritten[i], byteProgram ? 0xFF : oldImage[i]) << "offset " << i;
  }
  ASSERT_EQ(File(kBackup), oldImage);

  // The user's recovery, on the same PC after power comes back.
  std::filesystem::copy_file(folder() / kBackup, folder() / "OLD.ROM");
  sim::MachineOptions again = options();
  again.faults.clear();
  again.keys.script = "Y N";
  sim::Machine pc(again);
  EXPECT_EQ(pc.Run({"-f=OLD.ROM"}), 0);

  const std::string screen = pc.screen().Transcript();
  EXPECT_NE(screen.find("\nYou are about to replace on-card BIOS, with a revision of 01.69,\n"
                        "with a Quendril VTQ BIOS image, with a revision of 01.50.\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(kComplete), std::string::npos) << screen;
  EXPECT_EQ(pc.hardware().adapter(0).chip().Contents(), oldImage);
  EXPECT_EQ(CardFile(), oldImage);
  EXPECT_FALSE(HasFile(kBackup));
  EXPECT_EQ(File("OLD.ROM"), oldImage);
}

INSTANTIATE_TEST_SUITE_P(Parts, PowerLossRecoveryTest, ::testing::Values("0x351F", "0x2320"),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
