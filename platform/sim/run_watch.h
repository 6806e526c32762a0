// What a person watching the simulated PC sees of a run besides its text: whether the screen is
// blanked, the Scroll Lock LED, and the EEPROM page written last. It follows the event log.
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
  // One line for a status bar: the screen, the LED, and the last page written while the screen
  // is blank.
  std::string StatusText() const;

 private:
  bool screenOn_ = true;
  bool ledOn_ = false;
  std::optional<std::uint32_t> page_;
};

}  // namespace sim
