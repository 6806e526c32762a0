#include "commands/vbflash-sim/terminal_view.h"

#include "platform/sim/flash_chip.h"

namespace sim {

std::string StatusText(const RunWatch& watch) {
  std::string text = "[vbflash-sim] screen ";
  text += watch.screenOn() ? "on " : "BLANK";
  text += "  Scroll Lock ";
  text += watch.ledOn() ? "(*)" : "( )";
  if (!watch.screenOn() && watch.page()) {
    constexpr std::uint32_t kPages = kFlashSize / kFlashSectorSize;
    text += "  last page written " + std::to_string(*watch.page()) + " (of " +
            std::to_string(kPages) + ")";
  }
  return text;
}

void TerminalView::Noted(const RunWatch& watch) {
  if (statusLine_ == nullptr)
    return;
  std::string text = StatusText(watch);
  if (text == shown_)
    return;
  shown_ = std::move(text);
  Show(shown_);
}

void TerminalView::Ended() {
  if (statusLine_ != nullptr && !shown_.empty())
    Show("");
}

void TerminalView::Show(const std::string& text) {
  // Escapes: save and restore the cursor (a digit after the escape, so they stand apart).
  static constexpr const char* kSaveCursor = "\x1b\x37";
  static constexpr const char* kRestoreCursor = "\x1b\x38";
  std::ostream& out = *statusLine_;
  const int rows = rows_;
  if (rows < 2) {
    // On the terminal's last row, with the cursor put back where the screen left it.
    out << kSaveCursor << "\x1b[999;1H\x1b[2K" << text << kRestoreCursor << std::flush;
    return;
  }
  // The program's text scrolls in the rows above the bar, so that the bar never covers its last
  // line. A line feed and a step back first make room when the cursor stands on the last row.
  if (!rowKept_ && !text.empty()) {
    rowKept_ = true;
    out << "\n\x1b[A" << kSaveCursor << "\x1b[1;" << rows - 1 << 'r' << kRestoreCursor;
  }
  out << kSaveCursor << "\x1b[" << rows << ";1H\x1b[2K" << text;
  if (text.empty() && rowKept_) {
    rowKept_ = false;
    out << "\x1b[r";  // the whole terminal scrolls again
  }
  out << kRestoreCursor << std::flush;
}

}  // namespace sim
