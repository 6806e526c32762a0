// A pseudo-terminal for a test: one end is the terminal a program runs on, the other where a
// person types and reads. Its modes as opened are kept, to check that a program that sets the
// terminal raw gives it back as it found it.
#pragma once

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    opened_ = ::openpty(&person_, &terminal_, nullptr, nullptr, nullptr) == 0;
    modesRead_ = opened_ && ::tcgetattr(terminal_, &opening_) == 0;
  }
  ~PseudoTerminal() {
    if (!opened_)
      return;
    ::close(person_);
    ::close(terminal_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // False when the host has no pseudo-terminal to give.
  bool opened() const { return opened_; }
  // The program's end: its standard input, and output.
  int terminal() const { return terminal_; }
  // Where the keys are typed and the screen read.
  int person() const { return person_; }
  const termios& opening() const { return opening_; }

  // The line and input modes are those the terminal was opened with.
  ::testing::AssertionResult ModesAsOpened() const {
    termios now{};
    if (!modesRead_ || ::tcgetattr(terminal_, &now) != 0)
      return ::testing::AssertionFailure() << "the terminal's modes could not be read";
    if (now.c_lflag != opening_.c_lflag)
      return ::testing::AssertionFailure()
             << std::hex << "line modes " << now.c_lflag << ", opened with " << opening_.c_lflag;
    if (now.c_iflag != opening_.c_iflag)
      return ::testing::AssertionFailure()
             << std::hex << "input modes " << now.c_iflag << ", opened with " << opening_.c_iflag;
    return ::testing::AssertionSuccess();
  }

 private:
  bool opened_ = false;
  bool modesRead_ = false;
  int person_ = -1;
  int terminal_ = -1;
  termios opening_{};
};

}  // namespace testsupport
