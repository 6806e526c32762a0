// The 80x25 text screen with its colours, shown live on the host's standard output.
#pragma once

#include <ostream>
#include <string>

#include "platform/sim/event_log.h"

namespace sim {

class Screen {
 public:
  // out receives the console text as the screen shows it (ANSI colours when ansi is set) and
  // the program's standard output; null shows nothing.
  Screen(EventLog& events, std::ostream* out, bool ansi);

  void Clear();
  int SelectMode(int mode);
  void SetColour(int colour);
  void Write(const char* text);
  void WriteStandardOutput(const char* text);

  // Everything written to the console since start, as plain text.
  const std::string& Transcript() const { return transcript_; }
  const std::string& StandardOutput() const { return standardOutput_; }

 private:
  EventLog& events_;
  std::ostream* out_;
  bool ansi_;
  int colour_ = 7;
  std::string transcript_;
  std::string standardOutput_;
};

}  // namespace sim
