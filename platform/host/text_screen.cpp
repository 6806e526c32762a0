#include "platform/host/text_screen.h"

#include <algorithm>

namespace host {
namespace {

// ANSI foreground codes of the 16 text-mode palette entries, which list blue before red.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

TextScreen::TextScreen(std::ostream* out, bool ansi) : out_(out), ansi_(ansi) {}

TextScreen::~TextScreen() {
  ResetColour();
  if (out_ != nullptr)
    out_->flush();
}

void TextScreen::Fill(std::uint8_t colour) {
  for (auto& row : cells_)
    std::fill(std::begin(row), std::end(row), Cell{' ', colour});
  cursorRow_ = 0;
  cursorColumn_ = 0;
}

void TextScreen::Clear() {
  Fill(static_cast<std::uint8_t>(colour_));
  if (out_ != nullptr && ansi_)
    *out_ << "\x1b[2J\x1b[H" << std::flush;
}

int TextScreen::SelectMode(int mode) {
  if (mode == 3) {
    // Setting a mode blanks the screen, as the video BIOS does.
    mode_ = 3;
    Fill(kStartColour);
    return kRows;
  }
  if (mode == -1) {
    // The start-up mode is the same text mode; the screen keeps what the run showed, and the
    // host terminal gets its own colours back.
    mode_ = kStartMode;
    ResetColour();
    return kRows;
  }
  return 0;
}

void TextScreen::NewLine() {
  cursorColumn_ = 0;
  if (++cursorRow_ < kRows)
    return;
  for (int row = 1; row < kRows; ++row) {
    std::copy(std::begin(cells_[row]), std::end(cells_[row]), std::begin(cells_[row - 1]));
  }
  std::fill(std::begin(cells_[kRows - 1]), std::end(cells_[kRows - 1]),
            Cell{' ', static_cast<std::uint8_t>(colour_)});
  cursorRow_ = kRows - 1;
}

void TextScreen::Put(char character) {
  if (character == '\n') {
    NewLine();
    if (out_ != nullptr)
      *out_ << '\n';
  } else if (character == '\r') {
    cursorColumn_ = 0;
    if (out_ != nullptr)
      *out_ << '\r';
  } else {
    cells_[cursorRow_][cursorColumn_] = Cell{character, static_cast<std::uint8_t>(colour_)};
    if (out_ != nullptr)
      *out_ << character;
    if (++cursorColumn_ == kColumns) {
      // The line wraps on the screen; the host terminal may be wider, so it gets the break too.
      NewLine();
      if (out_ != nullptr)
        *out_ << '\n';
    }
  }
}

void TextScreen::ShowColour() {
  if (out_ == nullptr || !ansi_ || shownColour_ == colour_)
    return;
  *out_ << "\x1b[" << kAnsiForeground[colour_] << 'm';
  shownColour_ = colour_;
}

void TextScreen::ResetColour() {
  if (out_ == nullptr || !ansi_ || shownColour_ < 0)
    return;
  *out_ << "\x1b[0m";
  shownColour_ = -1;
}

void TextScreen::Write(const char* text) {
  ShowColour();
  for (const char* c = text; *c != '\0'; ++c)
    Put(*c);
  if (out_ != nullptr)
    out_->flush();
}

void TextScreen::WriteStandardOutput(const char* text) {
  if (out_ == nullptr)
    return;
  ResetColour();
  *out_ << text << std::flush;
}

std::string TextScreen::Row(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row])
    text += cell.character;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int TextScreen::ColourAt(int row, int column) const {
  return cells_[row][column].colour;
}

}  // namespace host
