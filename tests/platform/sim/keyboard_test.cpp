#include "platform/sim/keyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/sim/machine_events.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sim_test.h"
#include "tests/support/standard_input.h"

namespace {

using testsupport::StandardInputFrom;

class KeyboardTest : public testsupport::SimTest {
 protected:
  // Drives the keyboard through the machine, which tells it about every other call.
  sim::Machine& Pc(const std::string& script, const std::string& typeAhead = "") {
    options().keys.script = script;
    options().keys.typeAhead = typeAhead;
    return machine();
  }
  // What a prompt does: throws away the keys waiting, then writes its text.
  std::vector<int> Discard() {
    std::vector<int> thrown;
    while (machine().KeyAvailable()) {
      const int key = machine().ReadKey();
      thrown.push_back(key);
      if (key == platform::kEndOfInput)
        break;
    }
    machine().WriteText("prompt");
    return thrown;
  }
  // Polls until a key waits, as a key wait does; returns the polls it took.
  int PollsUntilKey() {
    int polls = 1;
    while (!machine().KeyAvailable())
      ++polls;
    return polls;
  }
  // A machine whose keys come from standard input.
  sim::Machine& PcOnStandardInput() {
    options().keys.script.reset();
    return machine();
  }
  std::vector<int> LoggedKeys() {
    std::vector<int> codes;
    for (const auto& event : machine().events().OfKind("key"))
      codes.push_back(event["code"]);
    return codes;
  }
};

TEST(DecodeKeys, TurnsEscapesIntoKeyCodes) {
  const struct {
    const char* text;
    std::vector<int> keys;
  } cases[] = {
      {"", {}},
      {"yN", {'y', 'N'}},
      {"\\r", {13}},
      {"\\e\\ry", {27, 13, 'y'}},
      {"\\\\", {'\\'}},
      {"\\x41\\xfF\\x00", {0x41, 0xFF, 0x00}},
      {"\\x410", {0x41, '0'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sim::DecodeKeys(c.text), c.keys) << c.text;
  for (const char* bad : {"\\", "a\\", "\\n", "\\x4", "\\xg1", "\\X41"}) {
    EXPECT_THROW(sim::DecodeKeys(bad), std::invalid_argument) << bad;
  }
}

TEST_F(KeyboardTest, AScriptedKeyIsPressedOnlyWhenTheProgramWaits) {
  auto& pc = Pc("ab");
  // Keys pressed later are not waiting when a prompt throws away type-ahead.
  EXPECT_TRUE(Discard().empty());
  // Polls broken up by other calls are no wait.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(pc.KeyAvailable());
    EXPECT_FALSE(pc.KeyAvailable());
    pc.ReadBiosByte(sim::Keyboard::kKeyboardFlags);
  }
  EXPECT_EQ(PollsUntilKey(), sim::Keyboard::kPollsThatWait);
  EXPECT_TRUE(pc.KeyAvailable());  // it stays waiting until read
  EXPECT_EQ(pc.ReadKey(), 'a');
  // A read with nothing waiting is a wait too.
  EXPECT_EQ(pc.ReadKey(), 'b');
  EXPECT_EQ(LoggedKeys(), (std::vector<int>{'a', 'b'}));
}

TEST_F(KeyboardTest, InputEndsWhenTheScriptIsUsedUp) {
  auto& pc = Pc("y");
  EXPECT_EQ(pc.ReadKey(), 'y');
  EXPECT_TRUE(Discard().empty());  // the end, too, comes only to a wait
  EXPECT_EQ(PollsUntilKey(), sim::Keyboard::kPollsThatWait);
  EXPECT_EQ(pc.ReadKey(), platform::kEndOfInput);
  // From then on no wait lasts.
  EXPECT_TRUE(pc.KeyAvailable());
  EXPECT_EQ(pc.ReadKey(), platform::kEndOfInput);
  EXPECT_EQ(Discard(), (std::vector<int>{platform::kEndOfInput}));
  EXPECT_EQ(LoggedKeys(), (std::vector<int>{'y', -1, -1, -1}));
}

TEST_F(KeyboardTest, TypeAheadWaitsFromTheStart) {
  auto& pc = Pc("\\r", "x\\e");
  EXPECT_EQ(Discard(), (std::vector<int>{'x', 27}));
  EXPECT_FALSE(pc.KeyAvailable());
  EXPECT_EQ(pc.ReadKey(), 13);
}

TEST_F(KeyboardTest, TheScrollLockLedFollowsTheFlagByteWhenKeysArePolled) {
  auto& pc = Pc("");
  const auto flags = sim::Keyboard::kKeyboardFlags;
  // Scroll Lock among other flag bits; the LED shows only when the BIOS is asked for a key.
  const struct {
    std::uint8_t value;
    bool polled;
    bool led;
  } steps[] = {
      {0x10, false, false}, {0x10, true, true}, {0x13, true, true},  {0x03, false, true},
      {0x03, true, false},  {0x10, true, true}, {0x00, true, false}, {0x00, true, false},
  };
  std::vector<bool> expectedEvents;
  bool led = false;
  for (const auto& step : steps) {
    pc.WriteBiosByte(flags, step.value);
    if (step.polled)
      pc.KeyAvailable();
    EXPECT_EQ(pc.keyboard().ledOn(), step.led);
    if (step.led != led)
      expectedEvents.push_back(step.led);
    led = step.led;
  }
  std::vector<bool> events;
  for (const auto& event : pc.events().OfKind("led"))
    events.push_back(event["on"]);
  EXPECT_EQ(events, expectedEvents);
  EXPECT_EQ(pc.ReadBiosByte(flags), 0x00);
}

TEST_F(KeyboardTest, BiosDataAreaIsOnly0x400To0x4FF) {
  auto& pc = Pc("");
  pc.WriteBiosByte(0x400, 0x12);
  pc.WriteBiosByte(0x4FF, 0x34);
  EXPECT_EQ(pc.ReadBiosByte(0x400), 0x12);
  EXPECT_EQ(pc.ReadBiosByte(0x4FF), 0x34);
  EXPECT_THROW(pc.ReadBiosByte(0x3FF), std::out_of_range);
  EXPECT_THROW(pc.WriteBiosByte(0x500, 0), std::out_of_range);
}

TEST_F(KeyboardTest, TheControllerResetsTheMachineOnCommandFE) {
  auto& pc = Pc("");
  EXPECT_EQ(pc.In8(0x64) & 0x02, 0);  // input buffer empty: a command may be written
  pc.Out8(0x64, 0xAD);                // other commands change nothing here
  pc.Out8(0x60, 0xFE);                // data port, not a command
  EXPECT_TRUE(pc.events().OfKind("reset").empty());
  EXPECT_THROW(pc.Out8(0x64, 0xFE), sim::MachineReset);
  EXPECT_EQ(pc.events().OfKind("reset").size(), 1u);
}

TEST_F(KeyboardTest, PipedKeysArePressedOnlyWhenTheProgramWaitsAndEndWithThePipe) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::write(pipeEnds[1], "y\r", 2), 2);
  ::close(pipeEnds[1]);
  StandardInputFrom input(pipeEnds[0]);
  ::close(pipeEnds[0]);
  auto& pc = PcOnStandardInput();
  EXPECT_TRUE(Discard().empty());
  EXPECT_EQ(PollsUntilKey(), sim::Keyboard::kPollsThatWait);
  EXPECT_EQ(pc.ReadKey(), 'y');
  EXPECT_EQ(pc.ReadKey(), 13);
  EXPECT_EQ(pc.ReadKey(), platform::kEndOfInput);
  EXPECT_TRUE(pc.KeyAvailable());
}

TEST_F(KeyboardTest, ATerminalIsReadRawAndGivenBackAsItWas) {
  testsupport::PseudoTerminal pty;
  if (!pty.opened()) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  {
    StandardInputFrom input(pty.terminal());
    sim::Clock clock;
    sim::EventLog events(clock);
    sim::Keyboard pc(sim::KeySource{}, events);
    EXPECT_FALSE(pc.KeyAvailable());  // opens the terminal
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    // Enter arrives as carriage return without waiting for a line; a person types when they
    // like, so keys typed early are already waiting.
    ASSERT_EQ(::write(pty.person(), "n\r", 2), 2);
    int polls = 0;
    while (!pc.KeyAvailable() && polls < 1000)
      ++polls;
    EXPECT_EQ(pc.ReadKey(), 'n');
    EXPECT_EQ(pc.ReadKey(), 13);
    EXPECT_EQ(events.OfKind("key").size(), 2u);
  }
  EXPECT_TRUE(pty.ModesAsOpened());
}

}  // namespace
