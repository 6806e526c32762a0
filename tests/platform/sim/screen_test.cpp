/*
 * Checks which events a screen's console calls leave in the log, and that colour codes reach the
 * output stream but not the log. The fixture ties a clock, an event log and a string stream
 * together, and Make builds the screen on them. Shown destroys the screen to get its final output,
 * so a test calls it last.
 */
#include "platform/sim/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  sim::Screen& Make(bool ansi) {
    screen_.emplace(events_, &out_, ansi);
    return *screen_;
  }
  std::string Shown() {
    screen_.reset();  // the end of the run puts the terminal's colours back
    return out_.str();
  }

  // Members are destroyed in reverse order, so the screen goes before the log and stream it uses.
  sim::Clock clock_;
  sim::EventLog events_{clock_};
  std::ostringstream out_;
  std::optional<sim::Screen> screen_;
};

TEST_F(ScreenTest, LogsEachConsoleOperation) {
  auto& screen = Make(true);
  screen.WriteStandardOutput("usage\n");
  screen.Clear();
  // A braced list is evaluated from left to right, which fixes the order of the mode events.
  const int rows[] = {screen.SelectMode(3), screen.SelectMode(0x13), screen.SelectMode(-1)};
  EXPECT_EQ(rows[0], 25);
  EXPECT_EQ(rows[1], 0);  // the only mode we have is text
  EXPECT_EQ(rows[2], 25);
  // Setting a colour logs nothing itself; the next text event carries it.
  screen.SetColour(15);
  screen.Write("Hello");
  screen.SetColour(12);
  screen.Write("Error\n");

  std::vector<std::string> kinds;
  for (const auto& event : events_.Events())
    kinds.push_back(event["ev"]);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"stdout", "clear", "mode", "mode", "mode", "text", "text"}));
  const auto modes = events_.OfKind("mode");
  EXPECT_EQ(modes[1]["mode"], 0x13);
  EXPECT_EQ(modes[1]["rows"], 0);
  EXPECT_EQ(modes[2]["mode"], -1);
  EXPECT_EQ(modes[2]["rows"], 25);
  const auto texts = events_.OfKind("text");
  EXPECT_EQ(texts[0]["colour"], 15);
  EXPECT_EQ(texts[1]["colour"], 12);
  EXPECT_EQ(texts[1]["text"], "Error\n");  // the log stays plain on an ANSI screen
  EXPECT_EQ(events_.OfKind("stdout")[0]["text"], "usage\n");
  EXPECT_EQ(screen.StandardOutput(), "usage\n");
  EXPECT_EQ(screen.Transcript(), "HelloError\n");
  EXPECT_NE(Shown().find("\x1b[91mError\n"), std::string::npos);
}

}  // namespace
