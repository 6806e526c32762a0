// The simulated PC's text screen: the host's text screen, shown live on the host's standard
// output, with every console operation in the event log and a plain transcript for tests.
#pragma once

#include <ostream>
#include <string>

#include "platform/host/text_screen.h"
#include "platform/sim/event_log.h"

namespace sim {

class Screen {
 public:
  // out receives the console text as the screen shows it (ANSI colours when ansi is set) and
  // the program's standard output; null shows nothing.
  Screen(EventLog& events, std::ostream* out, bool ansi) : events_(events), text_(out, ansi) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Clear();
  // Mode 3, or -1 for the mode in force at start; answers the rows of the mode, 0 for any
  // other mode, which leaves the screen as it is.
  int SelectMode(int mode);
  void SetColour(int colour) { text_.SetColour(colour); }
  void Write(const char* text);
  void WriteStandardOutput(const char* text);

  // Everything written to the console since start, as plain text.
  const std::string& Transcript() const { return transcript_; }
  const std::string& StandardOutput() const { return standardOutput_; }

  // What the screen shows now: one row's characters without trailing blanks, and the colour
  // of one cell.
  std::string Row(int row) const { return text_.Row(row); }
  int ColourAt(int row, int column) const { return text_.ColourAt(row, column); }
  int cursorRow() const { return text_.cursorRow(); }
  int cursorColumn() const { return text_.cursorColumn(); }
  int mode() const { return text_.mode(); }

 private:
  EventLog& events_;
  host::TextScreen text_;
  std::string transcript_;
  std::string standardOutput_;
};

}  // namespace sim
