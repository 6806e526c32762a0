/*
 * Checks host::TextScreen on two sides: the cells, colours and cursor it keeps, and the text it
 * sends to its output stream. The fixture's Make builds a screen over a string stream, and Shown
 * destroys that screen before returning the stream's text. A reference from Make is therefore dead
 * after Shown or another Make. The output tests cover plain text, ANSI colours and the line style.
 */
#include "platform/host/text_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  host::TextScreen& Make(bool ansi) {
    // Emplacing destroys an earlier screen first, so each case in a loop starts with a new one
    // while out_ goes on collecting.
    screen_.emplace(&out_, ansi);
    return *screen_;
  }
  std::string Shown() {
    screen_.reset();  // the end of the run puts the terminal's colours back
    return out_.str();
  }

  std::ostringstream out_;
  // Declared after out_ so that it is destroyed first: the screen holds a pointer to the stream
  // and writes to it at its end.
  std::optional<host::TextScreen> screen_;
};

TEST_F(TextScreenTest, TextLandsAtTheCursor) {
  const std::string line80(80, '-');
  // The 80th character moves the cursor to the next row at once. A newline straight after a full
  // line therefore leaves an empty row, which is why the last case ends on row 2.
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

TEST_F(TextScreenTest, ScrollsAtTheBottomAndClears) {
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

TEST_F(TextScreenTest, PlainOutputShowsTheTextAsTheScreenBreaksIt) {
  auto& screen = Make(false);
  screen.WriteStandardOutput("usage\n");
  screen.Clear();
  screen.SetColour(15);
  screen.Write("Hello ");
  screen.SetColour(12);
  screen.Write((std::string(82, 'e') + "\n").c_str());
  // "Hello " takes 6 of the 80 columns, so 74 letters fit and 8 go to the next row. Clear adds
  // nothing to plain output.
  EXPECT_EQ(Shown(), "usage\nHello " + std::string(74, 'e') + "\n" + std::string(8, 'e') + "\n");
}

TEST_F(TextScreenTest, AnsiOutputShowsTheColoursAndResetsThem) {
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
}

// A terminal emulator: its screen is not cleared, the colours are the terminal's own in bold
// and bold red, and lines break between words at its width, never inside a number.
TEST_F(TextScreenTest, LineStyleLeavesTheTerminalsScreenAndBreaksBetweenWords) {
  auto& screen = Make(true);
  // At width 20, "BIOS on card has a " takes 19 columns and the next word moves down. "Data
  // compare " takes 13, and the 8 of "failure." would make 21.
  screen.UseLineStyle(20);
  screen.Clear();
  screen.SetColour(15);
  screen.Write("BIOS on card has a revision of 01.50.\n");
  screen.SetColour(12);
  screen.Write("Data compare failure.\n");
  screen.SelectMode(-1);
  EXPECT_EQ(Shown(),
            "\x1b[0;1mBIOS on card has a \nrevision of 01.50.\n"
            "\x1b[0;1;31mData compare \nfailure.\n\x1b[0m");
}

TEST_F(TextScreenTest, LineStyleWithoutAWidthKeepsLinesWholeAndTheCellsStillWrap) {
  auto& screen = Make(false);
  screen.UseLineStyle(0);
  screen.Write((std::string(82, 'e') + "\n").c_str());
  EXPECT_EQ(screen.Row(0), std::string(80, 'e'));
  EXPECT_EQ(screen.Row(1), "ee");
  EXPECT_EQ(Shown(), std::string(82, 'e') + "\n");
}

}  // namespace
