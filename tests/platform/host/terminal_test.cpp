#include "platform/host/terminal.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/standard_input.h"

namespace {

using testsupport::StandardInputFrom;

TEST(TerminalInput, APipeGivesItsBytesThenEnds) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  StandardInputFrom input(pipeEnds[0]);
  ::close(pipeEnds[0]);
  host::TerminalInput keys;
  EXPECT_FALSE(keys.isTerminal());
  EXPECT_EQ(keys.NextByte(0), host::TerminalInput::kNothing);  // nothing written yet
  ASSERT_EQ(::write(pipeEnds[1], "y\xff", 2), 2);
  ::close(pipeEnds[1]);
  EXPECT_EQ(keys.NextByte(-1), 'y');
  EXPECT_EQ(keys.NextByte(-1), 0xFF);  // bytes, not signed characters
  EXPECT_EQ(keys.NextByte(-1), host::TerminalInput::kEnded);
}

TEST(TerminalInput, ATerminalIsReadRawAndGivenBackAsItWas) {
  int terminal = -1;
  int keys = -1;
  if (::openpty(&keys, &terminal, nullptr, nullptr, nullptr) != 0) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  {
    StandardInputFrom input(terminal);
    host::TerminalInput typed;
    EXPECT_TRUE(typed.isTerminal());
    termios raw{};
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_lflag & ISIG, before.c_lflag & ISIG);  // Ctrl-C still stops the program
    // Enter arrives as carriage return, without waiting for the end of a line.
    ASSERT_EQ(::write(keys, "n\r", 2), 2);
    EXPECT_EQ(typed.NextByte(1000), 'n');
    EXPECT_EQ(typed.NextByte(1000), '\r');
    EXPECT_EQ(typed.NextByte(0), host::TerminalInput::kNothing);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(keys);
  ::close(terminal);
}

}  // namespace
