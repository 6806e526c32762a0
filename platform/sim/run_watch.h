// What a person watching the simulated PC sees of a run besides its text: whether the screen is
// blanked, the Scroll Lock LED, and the EEPROM page written last. It follows the event log, and
// a view of the run (a status bar, a real-time pace) is told of it as it changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/event_log.h"

namespace sim {

class RunWatch {
 public:
  void Note(const Json& event);

  bool screenOn() const { return screenOn_; }
  bool ledOn() const { return ledOn_; }
  // The page of the last program operation that began, if any did.
  std::optional<std::uint32_t> page() const { return page_; }

 private:
  bool screenOn_ = true;
  bool ledOn_ = false;
  std::optional<std::uint32_t> page_;
};

// Shows a run to a person beyond its screen's text. Told of each step of the virtual clock and
// of each event, with what the watch sees after it.
class RunView {
 public:
  virtual ~RunView() = default;
  // After the clock moved to virtualNs; it may hold the run back.
  virtual void Stepped(std::uint64_t virtualNs) = 0;
  virtual void Noted(const RunWatch& watch) = 0;
  // The run is over.
  virtual void Ended() = 0;
};

}  // namespace sim
