// A signal during an upload: the card is finished, the signal is said once, and the run ends
// with 128 + the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "commands/vbflash/vbflash_run.h"
#include "platform/linux/signal_hold.h"
#include "tests/platform/linux/device_tree.h"

namespace {

using linuxtest::DeviceTree;
using linuxtest::kCardWindow;

int exitStatus = -1;
void NoteExit(int status) {
  exitStatus = status;
}

// Keeps the page waits short, and raises SIGINT twice in the middle of the upload.
class InterruptedPlatform : public linuxpc::LinuxPlatform {
 public:
  using LinuxPlatform::LinuxPlatform;
  void DelayMs(std::uint32_t /*ms*/) override {
    if (!linuxpc::signal_hold::Held())
      return;
    if (++heldDelays == kInterruptAtPage) {
      std::raise(SIGINT);
      std::raise(SIGINT);
    }
  }
  int heldDelays = 0;
  static constexpr int kInterruptAtPage = 300;
};

TEST(SignalHold, ASignalDuringTheUploadEndsTheRunOnlyAfterTheCard) {
  DeviceTree tree;
  tree.AddCard(linuxtest::kSyntheticImageCardId);
  tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  // What the window holds after an upload: the image, with the program command's bytes at the
  // two unlock offsets (the window is plain memory, not a flash part).
  const auto newImage =
      linuxtest::WithBytes(linuxtest::SyntheticImage(), {{0x2AAA, 0x55}, {0x5555, 0xA0}});
  testsupport::WriteHostFile(tree.cwd() / "NEW.ROM", newImage);

  std::ostringstream screen;
  InterruptedPlatform platform(tree.Settings(&screen));
  exitStatus = -1;
  linuxpc::signal_hold::SetExitForTest(NoteExit);
  linuxpc::signal_hold::Install(nullptr, tree.errorFd());
  const char* argv[] = {"vbflash", "-n", "-o", "-f=NEW.ROM", nullptr};
  const int status = linuxpc::RunProgram(platform, 4, argv);
  linuxpc::signal_hold::Uninstall();
  linuxpc::signal_hold::SetExitForTest(nullptr);

  EXPECT_GT(platform.heldDelays, 1000);  // every page was written after the signal
  EXPECT_EQ(tree.Memory(kCardWindow, 131072), newImage);
  EXPECT_NE(screen.str().find("Programming of card complete."), std::string::npos) << screen.str();
  EXPECT_FALSE(std::filesystem::exists(tree.cwd() / "VBXXXXXX"));
  const std::string errors = tree.ErrorText();
  EXPECT_EQ(errors,
            "\nvbflash: interrupt received: the EEPROM work on this card is finished first, then "
            "the program ends.\n");
  EXPECT_EQ(exitStatus, 128 + SIGINT);
  EXPECT_EQ(status, 0);  // what the run had reached when the test let it go on
}

TEST(SignalHold, TheReasonsAreIndependent) {
  exitStatus = -1;
  linuxpc::signal_hold::SetExitForTest(NoteExit);
  linuxpc::signal_hold::Install(nullptr, -1);
  linuxpc::signal_hold::Hold(linuxpc::signal_hold::kEepromWriting);
  linuxpc::signal_hold::Hold(linuxpc::signal_hold::kCardQuiesced);
  std::raise(SIGTERM);
  linuxpc::signal_hold::Release(linuxpc::signal_hold::kCardQuiesced);
  EXPECT_EQ(exitStatus, -1);  // still writing
  EXPECT_EQ(linuxpc::signal_hold::Pending(), SIGTERM);
  linuxpc::signal_hold::Release(linuxpc::signal_hold::kEepromWriting);
  EXPECT_EQ(exitStatus, 128 + SIGTERM);
  EXPECT_FALSE(linuxpc::signal_hold::Held());
  linuxpc::signal_hold::Uninstall();
  linuxpc::signal_hold::SetExitForTest(nullptr);
}

}  // namespace
