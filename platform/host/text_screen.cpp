#include "platform/host/text_screen.h"

#include <algorithm>
#include <string_view>

#include "platform/host/printable.h"

namespace host {
namespace {

// ANSI foreground codes of the 16 text-mode palette entries, which list blue before red.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};

constexpr int kBrightWhite = 15;
constexpr int kBrightRed = 12;

}  // namespace

TextScreen::TextScreen(std::ostream* out, bool ansi) : out_(out), ansi_(ansi) {}

TextScreen::~TextScreen() {
  EmitWord();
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

void TextScreen::UseLineStyle(int width) {
  lineStyle_ = true;
  width_ = width;
}

void TextScreen::Clear() {
  Fill(static_cast<std::uint8_t>(colour_));
  if (out_ != nullptr && ansi_ && !lineStyle_)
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

// Line style: a word goes to the next line when it would cross the terminal's width.
void TextScreen::EmitWord() {
  if (word_.empty() || out_ == nullptr)
    return;
  const int length = static_cast<int>(word_.size());
  if (width_ > 0 && outColumn_ > 0 && outColumn_ + length > width_) {
    *out_ << '\n';
    outColumn_ = 0;
  }
  *out_ << word_;
  outColumn_ += length;
  word_.clear();
}

void TextScreen::Emit(char character) {
  if (out_ == nullptr)
    return;
  if (!lineStyle_) {
    *out_ << character;
    return;
  }
  if (character != ' ' && character != '\n' && character != '\r') {
    word_ += character;
    return;
  }
  EmitWord();
  if (character == ' ' && width_ > 0 && outColumn_ >= width_)
    return;  // the line breaks here: a space at its end would start the next one
  *out_ << character;
  outColumn_ = character == ' ' ? outColumn_ + 1 : 0;
}

void TextScreen::Put(char character) {
  if (character == '\n') {
    NewLine();
    Emit('\n');
  } else if (character == '\r') {
    cursorColumn_ = 0;
    Emit('\r');
  } else {
    cells_[cursorRow_][cursorColumn_] = Cell{character, static_cast<std::uint8_t>(colour_)};
    // The program's own texts are printable ASCII; anything else came from outside (a file
    // name, an argument) and reaches the host terminal escaped, never as a command to it.
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte >= 0x7F) {
      for (const char escaped : Printable(std::string_view(&character, 1)))
        Emit(escaped);
    } else {
      Emit(character);
    }
    if (++cursorColumn_ == kColumns) {
      // The line wraps on the screen; the host terminal may be wider, so it gets the break too,
      // unless the terminal breaks its lines itself.
      NewLine();
      if (out_ != nullptr && !lineStyle_)
        *out_ << '\n';
    }
  }
}

void TextScreen::ShowColour() {
  if (out_ == nullptr || !ansi_ || shownColour_ == colour_)
    return;
  EmitWord();  // the word before keeps its colour
  if (!lineStyle_)
    *out_ << "\x1b[" << kAnsiForeground[colour_] << 'm';
  else if (colour_ == kBrightWhite)
    *out_ << "\x1b[0;1m";
  else if (colour_ == kBrightRed)
    *out_ << "\x1b[0;1;31m";
  else
    *out_ << "\x1b[0;" << kAnsiForeground[colour_] << 'm';
  shownColour_ = colour_;
}

void TextScreen::ResetColour() {
  if (out_ == nullptr || !ansi_ || shownColour_ < 0)
    return;
  EmitWord();
  *out_ << "\x1b[0m";
  shownColour_ = -1;
}

void TextScreen::Write(const char* text) {
  ShowColour();
  for (const char* c = text; *c != '\0'; ++c)
    Put(*c);
  // A prompt ends without a space: what it asks must be seen before the answer is typed.
  EmitWord();
  if (out_ != nullptr)
    out_->flush();
}

void TextScreen::WriteStandardOutput(const char* text) {
  if (out_ == nullptr)
    return;
  EmitWord();
  ResetColour();
  *out_ << text << std::flush;
  outColumn_ = 0;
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
