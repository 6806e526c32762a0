// Placeholder: the text screen comes with the simulated PC's host.
#include "platform/sim/screen.h"

namespace sim {

Screen::Screen(EventLog& events, std::ostream* out, bool ansi)
    : events_(events), out_(out), ansi_(ansi) {}
void Screen::Clear() {}
int Screen::SelectMode(int) { return 25; }
void Screen::SetColour(int colour) { colour_ = colour; }
void Screen::Write(const char* text) {
  transcript_ += text;
  if (out_ != nullptr) *out_ << text;
}
void Screen::WriteStandardOutput(const char* text) {
  standardOutput_ += text;
  if (out_ != nullptr) *out_ << text;
}

}  // namespace sim
