// The machine's event log: one JSON object a line, each with "ev" and the virtual time "t".
// Events are kept in memory for tests and written to a file when one is given. The file is one
// of the simulator's own: it may never be a file the run uses, and a write to it that fails is
// kept as the run's failure.
#pragma once

#include <filesystem>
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
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Refuses path when it is one of guarded (host::SameFile, before it is opened and again on
  // the opened file), else opens it with the host layer's rules for a written file, empties it
  // and writes the events kept so far. Returns why it refused, or "".
  std::string OpenFile(const std::filesystem::path& path,
                       const std::vector<std::filesystem::path>& guarded = {});
  // Why a write to the file failed, or "": after a failure the file is closed and no more is
  // written to it.
  const std::string& failure() const { return failure_; }
  // event holds "ev" and the event's own fields; "t" is added after "ev".
  void Emit(const Json& event);
  // Hears every event as it is emitted (with its time), after the log has kept it.
  void SetObserver(std::function<void(const Json&)> observer) { observer_ = std::move(observer); }

  // From now on events go to the file (and the observer) only, and those kept are dropped: a
  // server that runs for hours must not grow with every access.
  void StopKeeping();

  const std::vector<Json>& Events() const { return events_; }
  // The events of one kind, in order.
  std::vector<Json> OfKind(const std::string& ev) const;

 private:
  const Clock& clock_;
  std::vector<Json> events_;
  bool keeping_ = true;
  void WriteLine(const Json& event);

  int file_ = -1;
  std::filesystem::path path_;
  std::string failure_;
  std::function<void(const Json&)> observer_;
};

}  // namespace sim
