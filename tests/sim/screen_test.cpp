#include "platform/sim/screen.h"

#include <gtest/gtest.h>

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

  sim::Clock clock_;
  sim::EventLog events_{clock_};
  std::ostringstream out_;
  std::optional<sim::Screen> screen_;
};

TEST_F(ScreenTest, LogsEachConsoleOperation) {
  auto& screen = Make(false);
  screen.WriteStandardOutput("usage\n");
  screen.Clear();
  const int rows[] = {screen.SelectMode(3), screen.SelectMode(0x13), screen.SelectMode(-1)};
  EXPECT_EQ(rows[0], 25);
  EXPECT_EQ(rows[1], 0);  // the only mode we have is text
  EXPECT_EQ(rows[2], 25);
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
  EXPECT_EQ(texts[1]["text"], "Error\n");
  EXPECT_EQ(events_.OfKind("stdout")[0]["text"], "usage\n");
  EXPECT_EQ(screen.StandardOutput(), "usage\n");
  EXPECT_EQ(screen.Transcript(), "HelloError\n");
}

TEST_F(ScreenTest, TextLandsAtTheCursor) {
  const std::string line80(80, '-');
  const struct {
    std::string text;
    std::vector<std::string> rows;  // from the top
    int cursorRow;
    int cursorColumn;
  } cases[] = {
      {"AB\nC", {"AB", "C"}, 1, 1},
      {"XYZ\rA", {"AYZ"}, 0, 1},
      {"\n\nabc", {"", "", "abc"}, 2, 3},
      {line80 + "w", {line80, "w"}, 1, 1},  // wraps at the right edge
      {line80 + "\nw", {line80, "", "w"}, 2, 1},
  };
  for (const auto& c : cases) {
    auto& screen = Make(false);
    screen.Write(c.text.c_str());
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(screen.Row(static_cast<int>(row)), c.rows[row]) << c.text;
    }
    EXPECT_EQ(screen.cursorRow(), c.cursorRow) << c.text;
    EXPECT_EQ(screen.cursorColumn(), c.cursorColumn) << c.text;
  }
}

TEST_F(ScreenTest, ScrollsAtTheBottomAndClears) {
  auto& screen = Make(false);
  for (int line = 0; line < 30; ++line) {
    screen.SetColour(line % 2 == 0 ? 15 : 12);
    screen.Write(("line " + std::to_string(line) + "\n").c_str());
  }
  EXPECT_EQ(screen.Row(0), "line 6");
  EXPECT_EQ(screen.Row(23), "line 29");
  EXPECT_EQ(screen.Row(24), "");
  EXPECT_EQ(screen.ColourAt(0, 0), 15);
  EXPECT_EQ(screen.ColourAt(23, 0), 12);
  EXPECT_EQ(screen.cursorRow(), 24);

  screen.Clear();
  EXPECT_EQ(screen.Row(0), "");
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorColumn(), 0);
  screen.Write("x");
  screen.SelectMode(3);  // a mode set blanks the screen
  EXPECT_EQ(screen.Row(0), "");
}

TEST_F(ScreenTest, PlainOutputShowsTheTextAsTheScreenBreaksIt) {
  auto& screen = Make(false);
  screen.WriteStandardOutput("usage\n");
  screen.Clear();
  screen.SetColour(15);
  screen.Write("Hello ");
  screen.SetColour(12);
  screen.Write((std::string(82, 'e') + "\n").c_str());
  EXPECT_EQ(Shown(), "usage\nHello " + std::string(74, 'e') + "\n" + std::string(8, 'e') + "\n");
}

TEST_F(ScreenTest, AnsiOutputShowsTheColoursAndResetsThem) {
  auto& screen = Make(true);
  screen.WriteStandardOutput("usage\n");
  screen.Clear();
  screen.SetColour(15);
  screen.Write("A");
  screen.Write("B");  // same colour: no second escape
  screen.SetColour(12);
  screen.Write("C\n");
  screen.SelectMode(-1);
  screen.SetColour(15);
  screen.Write("D");
  EXPECT_EQ(Shown(), "usage\n\x1b[2J\x1b[H\x1b[97mAB\x1b[91mC\n\x1b[0m\x1b[97mD\x1b[0m");
  EXPECT_EQ(events_.OfKind("text")[2]["text"], "C\n");  // the log stays plain
}

}  // namespace
