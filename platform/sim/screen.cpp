#include "platform/sim/screen.h"

namespace sim {

void Screen::Clear() {
  events_.Emit({{"ev", "clear"}});
  text_.Clear();
}

int Screen::SelectMode(int mode) {
  const int rows = text_.SelectMode(mode);
  events_.Emit({{"ev", "mode"}, {"mode", mode}, {"rows", rows}});
  return rows;
}

void Screen::Write(const char* text) {
  events_.Emit({{"ev", "text"}, {"colour", text_.colour()}, {"text", text}});
  transcript_ += text;
  text_.Write(text);
}

void Screen::WriteStandardOutput(const char* text) {
  events_.Emit({{"ev", "stdout"}, {"text", text}});
  standardOutput_ += text;
  text_.WriteStandardOutput(text);
}

}  // namespace sim
