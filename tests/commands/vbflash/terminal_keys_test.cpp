// The keys on a real terminal: tree_vbflash runs in a pseudo-terminal, as the program runs on
// a console, and the test types at its questions.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/platform/linux/device_tree.h"

namespace {

using linuxtest::DeviceTree;

// One run of tree_vbflash on the slave side of a new pseudo-terminal.
class TerminalRun {
 public:
  // background: the program runs in a process group of its own, as a job put in the
  // background with &, while the terminal's foreground stays with its parent.
  TerminalRun(const DeviceTree& tree, const std::vector<std::string>& arguments,
              bool background = false) {
    std::vector<std::string> all{VBFLASH_TREE_VBFLASH_PATH, tree.root().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, slaveName_, nullptr, nullptr);
    if (pid_ == 0 && background) {
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      int status = 0;
      ::waitpid(job, &status, WUNTRACED);
      if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::_exit(kStoppedInTheBackground);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
      ::close(master_);
  }

  // Reads what the program shows until text appears (true) or a minute passes (false).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output_.find(text, searched_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
        return false;
    }
    searched_ = output_.find(text, searched_) + text.size();
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The wait status of the program, once it has ended.
  int End() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end:\n" << output_;
        return -1;
      }
      ReadSome(50);
    }
    ended_ = true;
    while (ReadSome(0)) {
    }
    return status;
  }
  // The terminal's settings as the program left them.
  termios Settings() const {
    termios settings{};
    ::tcgetattr(master_, &settings);
    return settings;
  }
  const std::string& output() const { return output_; }
  // The exit status of a background run whose program was stopped.
  static constexpr int kStoppedInTheBackground = 99;

 private:
  bool ReadSome(int timeoutMs) {
    pollfd readable{master_, POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) <= 0)
      return timeoutMs > 0;  // nothing yet is no end
    char buffer[512];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  char slaveName_[128] = {};
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
  std::size_t searched_ = 0;
};

bool LineEditingAndEchoOn(const termios& settings) {
  return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

class TerminalKeysTest : public ::testing::Test {
 protected:
  TerminalKeysTest() {
    tree.AddCard(linuxtest::kSyntheticImageCardId);
    tree.PutMemory(linuxtest::kCardWindow, linuxtest::OlderImage());
    // As the window holds it after an upload (plain memory keeps the program command's bytes
    // at the unlock offsets), so that the verification passes.
    testsupport::WriteHostFile(
        tree.cwd() / "NEW.ROM",
        linuxtest::WithBytes(linuxtest::SyntheticImage(), {{0x2AAA, 0x55}, {0x5555, 0xA0}}));
  }
  DeviceTree tree;
};

TEST_F(TerminalKeysTest, ACursorKeyYEnterAtTheQuestionsOfAProgrammingRun) {
  TerminalRun run(tree, {"-f=NEW.ROM"});
  ASSERT_TRUE(run.WaitFor("Do you wish to update BIOS now? ([Y]/N): ")) << run.output();
  // Nothing is echoed while the program reads keys, and a cursor key answers nothing.
  run.Type("\x1b[A");
  run.Type("y");
  ASSERT_TRUE(run.WaitFor("Y\r\n\r\n")) << run.output();
  ASSERT_TRUE(run.WaitFor("Hit any key to Upload the new BIOS ... ")) << run.output();
  run.Type("\r");
  ASSERT_TRUE(run.WaitFor("Programming of card complete.")) << run.output();
  ASSERT_TRUE(run.WaitFor("Do you wish to reboot now? (Y/[N]): ")) << run.output();
  run.Type("\r");  // Enter: the answer in brackets, no
  ASSERT_TRUE(run.WaitFor("N\r\n\r\n")) << run.output();
  const int status = run.End();
  EXPECT_TRUE(WIFEXITED(status)) << run.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
  EXPECT_EQ(run.output().find("[A"), std::string::npos) << run.output();
  EXPECT_TRUE(LineEditingAndEchoOn(run.Settings()));
}

TEST_F(TerminalKeysTest, NAndThenCtrlCEndTheProgramAndRestoreTheTerminal) {
  TerminalRun run(tree, {"-f=NEW.ROM"});
  ASSERT_TRUE(run.WaitFor("Do you wish to update BIOS now? ([Y]/N): ")) << run.output();
  run.Type("n");
  ASSERT_TRUE(run.WaitFor("N\r\n\r\n")) << run.output();
  ASSERT_TRUE(run.WaitFor("Hit any key to exit ...")) << run.output();
  run.Type("\x03");
  const int status = run.End();
  EXPECT_TRUE(WIFSIGNALED(status)) << run.output();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(LineEditingAndEchoOn(run.Settings()));
}

TEST_F(TerminalKeysTest, TheEndOfInputEndsEveryWait) {
  // Standard input from an empty file: no terminal, and the keys end at once.
  const std::string command = std::string(VBFLASH_TREE_VBFLASH_PATH) + " " + tree.root().string() +
                              " -o -f=NEW.ROM </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // no key says yes: the upload is declined
  // Nothing was programmed: past the identification's command bytes the window is as it was.
  const auto older = linuxtest::OlderImage();
  const auto window = tree.Memory(linuxtest::kCardWindow, 131072);
  ASSERT_EQ(window.size(), older.size());
  EXPECT_TRUE(std::equal(window.begin() + 0x6000, window.end(), older.begin() + 0x6000));
}

// Standard input that never stops: the discard before the question ends after a bound and the
// input then counts as ended, so no key of the stream answers yes and the run ends at once.
TEST_F(TerminalKeysTest, EndlessInputAnswersNoQuestion) {
  const struct {
    const char* before;
    const char* after;
  } inputs[] = {{"yes | ", ""}, {"", " </dev/zero"}, {"", " </dev/urandom"}};
  for (const auto& input : inputs) {
    SCOPED_TRACE(std::string(input.before) + input.after);
    const std::string command = std::string(input.before) + "timeout 20 " +
                                VBFLASH_TREE_VBFLASH_PATH + " " + tree.root().string() +
                                " -o -f=NEW.ROM" + input.after + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the upload is declined
    const auto older = linuxtest::OlderImage();
    const auto window = tree.Memory(linuxtest::kCardWindow, 131072);
    ASSERT_EQ(window.size(), older.size());
    EXPECT_TRUE(std::equal(window.begin() + 0x6000, window.end(), older.begin() + 0x6000));
  }
}

// Where each line lands in the output, in the order a person reads them.
std::size_t At(const std::string& output, const std::string& text) {
  return output.find(text);
}

// The text a person sees at the end: the escape sequences that end the colours are none of it.
std::string LastVisible(std::string output) {
  while (output.size() >= 4 && output.compare(output.size() - 4, 4, "\x1b[0m") == 0)
    output.resize(output.size() - 4);
  return output.size() >= 2 ? output.substr(output.size() - 2) : output;
}

// The line that names the file and why stands right under the program's error line it
// explains, before the support line and the key wait, -q or not; the output ends with a line
// end.
TEST_F(TerminalKeysTest, TheFilesReasonStandsUnderTheErrorLineItExplains) {
  for (const char* quiet : {"-i", "-q"}) {
    SCOPED_TRACE(quiet);
    TerminalRun run(tree, {"-i", quiet, "-f=MISSING.ROM"});
    ASSERT_TRUE(run.WaitFor("Hit any key to exit ...")) << run.output();
    run.Type(" ");
    const int status = run.End();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string& output = run.output();
    const std::size_t reason = At(output, "vbflash: MISSING.ROM: No such file or directory\r\n");
    ASSERT_NE(reason, std::string::npos) << output;
    if (std::string(quiet) == "-i") {
      EXPECT_LT(At(output, "Can't open new BIOS file image."), reason) << output;
    }
    EXPECT_GT(At(output, "Please contact Quendril Technical Support"), reason) << output;
    EXPECT_GT(At(output, "Hit any key to exit"), reason) << output;
    EXPECT_EQ(output.find("vbflash: MISSING.ROM", reason + 1), std::string::npos) << output;
    EXPECT_EQ(LastVisible(output), "\r\n") << output;
  }
}

// The recovery case: the program refuses to program its own backup file, and vbflash says how
// to go on.
TEST_F(TerminalKeysTest, ProgrammingTheBackupFileSaysHowToGoOn) {
  testsupport::WriteHostFile(tree.cwd() / "VBXXXXXX", linuxtest::OlderImage());
  TerminalRun run(tree, {"-o", "-f=VBXXXXXX"});
  ASSERT_TRUE(run.WaitFor("Hit any key to exit ...")) << run.output();
  run.Type(" ");
  run.End();
  const std::string& output = run.output();
  const std::size_t hint = At(output, "copy it to another name and program the copy, with -o");
  ASSERT_NE(hint, std::string::npos) << output;
  EXPECT_NE(At(output, "cp VBXXXXXX OLD.ROM; vbflash -o -f=OLD.ROM"), std::string::npos);
  EXPECT_LT(At(output, "Can't create backup BIOS file image."), hint) << output;
  EXPECT_GT(At(output, "Hit any key to exit"), hint) << output;
  EXPECT_EQ(testsupport::ReadHostFile(tree.cwd() / "VBXXXXXX"), linuxtest::OlderImage());
}

// Under --yes no key is waited for, so no line asks for one.
TEST_F(TerminalKeysTest, UnderYesNoLineAsksForAKey) {
  for (const char* image : {"-f=MISSING.ROM"}) {
    SCOPED_TRACE(image);
    TerminalRun run(tree, {"--yes", image});
    const int status = run.End();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), std::string(image) == "-f=NEW.ROM" ? 0 : 2) << run.output();
    EXPECT_EQ(run.output().find("Hit any key"), std::string::npos) << run.output();
    EXPECT_EQ(LastVisible(run.output()), "\r\n") << run.output();
  }
}

// A job in the background reads no terminal: the input has ended for it, so it answers no to
// the question at once and never stops there (holding the card and the lock).
TEST_F(TerminalKeysTest, InTheBackgroundTheInputHasEndedAndTheRunNeverStops) {
  TerminalRun run(tree, {"-o", "-f=NEW.ROM"}, true);
  const int status = run.End();
  ASSERT_TRUE(WIFEXITED(status)) << run.output();
  EXPECT_EQ(WEXITSTATUS(status), 3) << run.output();  // declined: no key said yes
  EXPECT_NE(run.output().find("Do you wish to update BIOS now?"), std::string::npos);
  const auto older = linuxtest::OlderImage();
  const auto window = tree.Memory(linuxtest::kCardWindow, 131072);
  ASSERT_EQ(window.size(), older.size());
  EXPECT_TRUE(std::equal(window.begin() + 0x6000, window.end(), older.begin() + 0x6000));
}

}  // namespace
