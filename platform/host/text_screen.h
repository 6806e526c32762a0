// The 80x25 colour text screen of a PC console: its cells, the cursor and the colour in force,
// rendered live on a host stream, with the colours as ANSI escapes when asked. What the screen
// shows is kept, so that a caller can read it back.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace host {

class TextScreen {
 public:
  // out receives the text as the screen shows it; null shows nothing.
  TextScreen(std::ostream* out, bool ansi);
  ~TextScreen();  // gives the host terminal its own colours back
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // On a terminal emulator, whose screen and scrollback are the user's: no clearing, the
  // bright white and bright red the program uses as the terminal's own foreground in bold and
  // bold red (so that light backgrounds work), and lines broken between words at the
  // terminal's width (0: never) instead of at column 80. The cells are kept as before.
  void UseLineStyle(int width);

  void Clear();
  // Mode 3, or -1 for the mode in force at start; answers the rows of the mode, 0 for any
  // other mode, which leaves the screen as it is.
  int SelectMode(int mode);
  void SetColour(int colour) { colour_ = colour & 0x0F; }
  int colour() const { return colour_; }
  void Write(const char* text);
  // Text outside the console (the program's standard output), shown in the terminal's colours.
  void WriteStandardOutput(const char* text);

  // One row's characters without trailing blanks, and the colour of one cell.
  std::string Row(int row) const;
  int ColourAt(int row, int column) const;
  // Whether the host terminal's cursor stands at the start of a line.
  bool AtLineStart() const {
    return lineStyle_ ? outColumn_ == 0 && word_.empty() : cursorColumn_ == 0;
  }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int mode() const { return mode_; }

  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kStartMode = 3;
  static constexpr int kStartColour = 7;

 private:
  struct Cell {
    char character = ' ';
    std::uint8_t colour = kStartColour;
  };

  void Fill(std::uint8_t colour);
  void Put(char character);
  void NewLine();
  void ShowColour();
  void ResetColour();
  void Emit(char character);
  void EmitWord();

  std::ostream* out_;
  bool ansi_;
  int mode_ = kStartMode;
  int colour_ = kStartColour;
  int shownColour_ = -1;  // the colour last set on out; -1: the terminal's own
  Cell cells_[kRows][kColumns];
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool lineStyle_ = false;
  int width_ = 0;
  int outColumn_ = 0;  // line style: the column of the host terminal's cursor
  std::string word_;   // line style: the characters of a word not yet shown
};

}  // namespace host
