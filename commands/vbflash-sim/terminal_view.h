// A run of vbflash-sim as a person at a terminal watches it: the virtual clock held to the pace
// of the real one, and a status bar on the terminal's last row with the screen's blanking, the
// Scroll Lock LED and the page written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "commands/vbflash-sim/realtime_pacer.h"
#include "platform/sim/run_watch.h"

namespace sim {

class TerminalView final : public RunView {
 public:
  // statusLine: the terminal of the status bar, null for none; rows: its rows (the bar keeps the
  // last one for itself), 0 when unknown.
  TerminalView(std::ostream* statusLine, int rows) : statusLine_(statusLine), rows_(rows) {}

  void Stepped(std::uint64_t virtualNs) override { pacer_.Keep(virtualNs); }
  void Noted(const RunWatch& watch) override;
  void Ended() override;

 private:
  void Show(const std::string& text);  // an empty text clears the status bar

  RealtimePacer pacer_;
  std::ostream* statusLine_;
  int rows_;
  std::string shown_;
  bool rowKept_ = false;  // the terminal scrolls above the status bar's row
};

// One line for the status bar: the screen, the LED, and the last page written while the screen
// is blank.
std::string StatusText(const RunWatch& watch);

}  // namespace sim
