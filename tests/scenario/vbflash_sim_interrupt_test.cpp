// vbflash-sim stopped from outside, as a person at a terminal does it with Ctrl-C in the middle
// of an upload: the machine loses its power there, the machine folder keeps the EEPROM as it
// stood, the terminal gets its settings and colours back, and the exit status names the signal.
// And --realtime, which holds the virtual clock to the pace of the real one.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/sim_process.h"
#include "tests/update/card_test_support.h"
#include "tests/update/program_texts.h"

namespace {

using namespace updatetest;
using Clock = std::chrono::steady_clock;

// vbflash-sim on a pseudo-terminal of its own, as a person runs it.
class TerminalRun {
 public:
  TerminalRun(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    // The size of the smallest terminal a person might use.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0)
        ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(VBFLASH_SIM_PATH)};
      for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(VBFLASH_SIM_PATH, argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
      ::close(master_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the terminal shows until it shows text, or the time is up.
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      if (Clock::now() > end || !ReadSome(100))
        return false;
    }
    return true;
  }
  void Type(const std::string& keys) {
    // A little pause first: the program discards keys typed before it asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Reads to the end and returns the exit status (-1: did not exit within the limit).
  int Finish() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && ReadSome(100)) {
    }
    int raw = 0;
    if (::waitpid(pid_, &raw, 0) == pid_ && WIFEXITED(raw))
      status_ = WEXITSTATUS(raw);
    return status_;
  }
  const std::string& shown() const { return shown_; }
  termios Settings() const {
    termios settings{};
    ::tcgetattr(master_, &settings);
    return settings;
  }

 private:
  // False once the other side is gone.
  bool ReadSome(int timeoutMs) {
    pollfd input{master_, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) == 0)
      return true;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    shown_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string shown_;
};

// The program operations that began, from an event log that is still being written.
int ProgramEvents(const std::filesystem::path& log) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"ev\":\"flash\"") != std::string::npos &&
        line.find("\"op\":\"program\"") != std::string::npos)
      ++count;
  }
  return count;
}

TEST(VbflashSimInterrupt, CtrlCDuringTheUploadKeepsTheEepromAsItStoodAndTheTerminalAsItWas) {
  testsupport::TempFolder folder;
  TerminalRun run(folder.path(), {"--machine=pc", "--realtime", "--log=log.jsonl"});
  const termios before = run.Settings();
  ASSERT_TRUE(run.WaitFor(kUpdateQuestion)) << run.shown();
  run.Type("y");
  ASSERT_TRUE(run.WaitFor("Hit any key to Upload")) << run.shown();
  run.Type(" ");
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (ProgramEvents(folder.path() / "log.jsonl") < 5 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run.Signal(SIGINT);

  EXPECT_EQ(run.Finish(), 128 + SIGINT) << run.shown();
  EXPECT_NE(run.shown().find("vbflash-sim: stopped by SIGINT: power lost at page "),
            std::string::npos)
      << run.shown();
  // The terminal's own colours after the last colour the screen set, and cooked mode again.
  const std::size_t lastColour = run.shown().rfind("\x1b[9");
  ASSERT_NE(lastColour, std::string::npos);
  EXPECT_NE(run.shown().find("\x1b[0m", lastColour), std::string::npos);
  const termios after = run.Settings();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);

  // The EEPROM: the new image's first pages over the old BIOS, page by page, nothing mixed.
  const Bytes card = testsupport::ReadHostFile(folder.path() / "pc" / "card0.rom");
  ASSERT_EQ(card.size(), image::kImageSize);
  const Bytes oldImage = OldImage();
  const Bytes newImage = NewImage();
  std::size_t newPages = 0;
  while (newPages * image::kBlockSize < card.size() &&
         std::equal(card.begin() + newPages * image::kBlockSize,
                    card.begin() + (newPages + 1) * image::kBlockSize,
                    newImage.begin() + newPages * image::kBlockSize))
    ++newPages;
  EXPECT_GE(newPages, 4u);
  EXPECT_LT(newPages, image::kImageSize / image::kBlockSize);
  EXPECT_TRUE(std::equal(card.begin() + newPages * image::kBlockSize, card.end(),
                         oldImage.begin() + newPages * image::kBlockSize));
  EXPECT_EQ(testsupport::ReadHostFile(folder.path() / kBackup), oldImage);
}

TEST(VbflashSimRealtime, ARunTakesAtLeastItsVirtualTime) {
  testsupport::TempFolder folder;
  const auto start = Clock::now();
  const auto outcome =
      testsupport::RunSimulator(folder.path(), {"--realtime", "--keys=", "--", "-i"});
  const auto realNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_FALSE(outcome.events.empty());
  const auto virtualNs = outcome.events.back()["t"].get<std::int64_t>();
  EXPECT_GT(virtualNs, 50'000'000) << "the information job should take some virtual time";
  EXPECT_GE(realNs, virtualNs);
}

TEST(VbflashSimInterrupt, ASignalOnAMachineInMemorySaysThatNothingIsKept) {
  testsupport::TempFolder folder;
  TerminalRun run(folder.path(), {"--realtime"});
  ASSERT_TRUE(run.WaitFor(kUpdateQuestion)) << run.shown();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM) << run.shown();
  EXPECT_NE(run.shown().find("vbflash-sim: stopped by SIGTERM: power lost before any page was "
                             "written; the machine lived in memory: nothing is kept"),
            std::string::npos)
      << run.shown();
  EXPECT_EQ(run.shown().find("EEPROM kept"), std::string::npos);
}

// On a terminal of 24 rows the program's 25 lines scroll in the 23 rows above the status bar,
// and the whole terminal scrolls again at the end.
TEST(VbflashSimRealtime, TheStatusBarKeepsTheLastRowForItself) {
  testsupport::TempFolder folder;
  TerminalRun run(folder.path(), {"--realtime", "--keys=", "--", "-i"});
  EXPECT_EQ(run.Finish(), 0) << run.shown();
  const std::string& shown = run.shown();
  const std::size_t region = shown.find("\x1b[1;23r");
  ASSERT_NE(region, std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[24;1H\x1b[2K", region), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[999;1H"), std::string::npos);
  const std::size_t whole = shown.rfind("\x1b[r");
  ASSERT_NE(whole, std::string::npos);
  EXPECT_GT(whole, shown.rfind("\x1b[24;1H"));
}

}  // namespace
