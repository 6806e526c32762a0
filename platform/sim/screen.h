// The 80x25 colour text screen, shown live on the host's standard output.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/sim/event_log.h"

namespace sim {

class Screen {
 public:
  // out receives the console text as the screen shows it (ANSI colours when ansi is set) and
  // the program's standard output; null shows nothing.
  Screen(EventLog& events, std::ostream* out, bool ansi);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Clear();
  // Mode 3, or -1 for the mode in force at start; answers the rows of the mode, 0 for any
  // other mode, which leaves the screen as it is.
  int SelectMode(int mode);
  void SetColour(int colour);
  void Write(const char* text);
  void WriteStandardOutput(const char* text);

  // Everything written to the console since start, as plain text.
  const std::string& Transcript() const { return transcript_; }
  const std::string& StandardOutput() const { return standardOutput_; }

  // What the screen shows now: one row's characters without trailing blanks, and the colour
  // of one cell.
  std::string Row(int row) const;
  int ColourAt(int row, int column) const;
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

  void Blank();
  void Put(char character);
  void NewLine();
  void ShowColour();
  void ResetColour();

  EventLog& events_;
  std::ostream* out_;
  bool ansi_;
  int mode_ = kStartMode;
  int colour_ = kStartColour;
  int shownColour_ = -1;  // the colour last set on out; -1: the terminal's own
  Cell cells_[kRows][kColumns];
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  std::string transcript_;
  std::string standardOutput_;
};

}  // namespace sim
