#include "platform/sim/event_log.h"

namespace sim {

bool EventLog::OpenFile(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::trunc);
  return file_.is_open();
}

void EventLog::Emit(const Json& event) {
  Json stamped;
  stamped["ev"] = event.at("ev");
  stamped["t"] = clock_.Now();
  for (const auto& [key, value] : event.items()) {
    if (key != "ev")
      stamped[key] = value;
  }
  if (file_.is_open())
    file_ << stamped.dump() << '\n' << std::flush;
  events_.push_back(std::move(stamped));
  if (observer_)
    observer_(events_.back());
}

std::vector<Json> EventLog::OfKind(const std::string& ev) const {
  std::vector<Json> found;
  for (const auto& event : events_) {
    if (event["ev"] == ev)
      found.push_back(event);
  }
  return found;
}

}  // namespace sim
