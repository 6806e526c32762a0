// The machine's event log: one JSON object a line, each with "ev" and the virtual time "t".
// Events are kept in memory for tests and written to a file when one is given.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/clock.h"

namespace sim {

using Json = nlohmann::ordered_json;

class EventLog {
 public:
  explicit EventLog(const Clock& clock) : clock_(clock) {}

  bool OpenFile(const std::string& path);
  // event holds "ev" and the event's own fields; "t" is added after "ev".
  void Emit(const Json& event);
  // Hears every event as it is emitted (with its time), after the log has kept it.
  void SetObserver(std::function<void(const Json&)> observer) { observer_ = std::move(observer); }

  const std::vector<Json>& Events() const { return events_; }
  // The events of one kind, in order.
  std::vector<Json> OfKind(const std::string& ev) const;

 private:
  const Clock& clock_;
  std::vector<Json> events_;
  std::ofstream file_;
  std::function<void(const Json&)> observer_;
};

}  // namespace sim
