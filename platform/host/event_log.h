// A machine's event log: one JSON object a line, each with "ev" and the time "t" in
// nanoseconds (the simulated PC's virtual time, or the time since a real run began).
// Events are kept in memory for tests and written to a file when one is given. The file is one
// of the simulator's own: it may never be a file the run uses, and a write to it that fails is
// kept as the run's failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

using Json = nlohmann::ordered_json;

class EventLog {
 public:
  // clock: anything whose Now() gives the time in nanoseconds; it must outlive the log.
  template <typename Clock>
  explicit EventLog(const Clock& clock) : now_([&clock] { return clock.Now(); }) {}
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

  // Whether events are kept in memory after they are written (they are unless told otherwise):
  // a long run on real hardware, or a server that runs for hours, must not grow with every
  // event, so without keeping they go to the file and the observer only, and those kept so far
  // are dropped.
  void KeepEvents(bool keep);
  const std::vector<Json>& Events() const { return events_; }
  // The events of one kind, in order.
  std::vector<Json> OfKind(const std::string& ev) const;

 private:
  std::function<std::uint64_t()> now_;
  std::vector<Json> events_;
  bool keep_ = true;
  void WriteLine(const Json& event);

  int file_ = -1;
  std::filesystem::path path_;
  std::string failure_;
  std::function<void(const Json&)> observer_;
};

}  // namespace host
