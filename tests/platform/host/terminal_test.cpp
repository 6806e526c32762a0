/*
 * Runs host::TerminalInput over a replaced standard input, first a pipe and then a
 * pseudo-terminal. TerminalInput is given no descriptor, so the replacement has to be in place
 * before it is constructed. The tests check the bytes, the two special results for no input and
 * end of input, and the terminal modes during and after use.
 */
#include "platform/host/terminal.h"

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include "tests/support/pseudo_terminal.h"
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
  // The write end is already closed, but the two buffered bytes still come out before the end is
  // reported.
  EXPECT_EQ(keys.NextByte(-1), 'y');
  EXPECT_EQ(keys.NextByte(-1), 0xFF);  // bytes, not signed characters
  EXPECT_EQ(keys.NextByte(-1), host::TerminalInput::kEnded);
}

TEST(TerminalInput, ATerminalIsReadRawAndGivenBackAsItWas) {
  testsupport::PseudoTerminal pty;
  if (!pty.opened()) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  {
    // The inner scope destroys typed before input, and both before the modes are compared below.
    StandardInputFrom input(pty.terminal());
    host::TerminalInput typed;
    EXPECT_TRUE(typed.isTerminal());
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    // Ctrl-C still stops the program.
    EXPECT_EQ(raw.c_lflag & ISIG, pty.opening().c_lflag & ISIG);
    // Enter arrives as carriage return, without waiting for the end of a line.
    ASSERT_EQ(::write(pty.person(), "n\r", 2), 2);
    EXPECT_EQ(typed.NextByte(1000), 'n');
    EXPECT_EQ(typed.NextByte(1000), '\r');
    EXPECT_EQ(typed.NextByte(0), host::TerminalInput::kNothing);
  }
  EXPECT_TRUE(pty.ModesAsOpened());
}

}  // namespace
