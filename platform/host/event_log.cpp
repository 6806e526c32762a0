#include "platform/host/event_log.h"

#include <cerrno>
#include <cstring>

#include "platform/host/host_file_system.h"
#include "platform/host/printable.h"
#include "platform/host/same_file.h"

namespace host {
namespace {

std::string UsedFileRefusal(const std::filesystem::path& log, const std::filesystem::path& used) {
  return "the event log " + log.string() + " is " + used.string() +
         ", which the run uses: choose another file";
}

bool WellFormed(const Json& value) {
  if (value.is_string())
    return WellFormedUtf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!WellFormedUtf8(key) || !WellFormed(member))
        return false;
    }
    return true;
  }
  if (value.is_array()) {
    for (const auto& member : value)
      if (!WellFormed(member))
        return false;
  }
  return true;
}

// Names and texts from outside may hold bytes that are not UTF-8, which JSON cannot carry:
// each such byte becomes the text \xNN.
Json WithBytesEscaped(const Json& value) {
  if (value.is_string())
    return Utf8Safe(value.get_ref<const std::string&>());
  if (value.is_object()) {
    Json escaped = Json::object();
    for (const auto& [key, member] : value.items())
      escaped[Utf8Safe(key)] = WithBytesEscaped(member);
    return escaped;
  }
  if (value.is_array()) {
    Json escaped = Json::array();
    for (const auto& member : value)
      escaped.push_back(WithBytesEscaped(member));
    return escaped;
  }
  return value;
}

}  // namespace

EventLog::~EventLog() {
  if (file_ >= 0)
    host::CloseHostFile(file_);
}

std::string EventLog::OpenFile(const std::filesystem::path& path,
                               const std::vector<std::filesystem::path>& guarded) {
  // Asked by name first, so that nothing is created or emptied; and again on the opened file,
  // which a name changed in between cannot deceive.
  if (const auto* used = host::FirstSameFile(path, guarded))
    return UsedFileRefusal(path, *used);
  const bool existed = host::EntryExists(path);
  const int file = host::OpenHostFile(path, host::OpenMode::kWrite);
  if (file < 0 && !existed) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    const auto folder = absolute.parent_path();
    const bool refused = !host::CheckFolderWritable(folder).empty();
    const int why = errno;
    if (refused && (why == EACCES || why == EPERM || why == EROFS)) {
      return "cannot write the event log " + path.string() + ": its folder " + folder.string() +
             " is read-only (" + std::strerror(why) + ")";
    }
  }
  if (file < 0) {
    return "cannot write the event log " + path.string() +
           ": only a regular file with one name and the owner's write bit is written";
  }
  const auto identity = host::IdentityOf(file);
  for (const auto& used : guarded) {
    if (identity && host::IdentityOf(used) == identity) {
      host::CloseHostFile(file);
      if (!existed)
        host::DeleteRegularFile(path);
      return UsedFileRefusal(path, used);
    }
  }
  if (!host::TruncateHostFile(file)) {
    host::CloseHostFile(file);
    return "cannot empty the event log " + path.string();
  }
  file_ = file;
  path_ = path;
  for (const auto& event : events_)
    WriteLine(event);
  return failure_;
}

void EventLog::WriteLine(const Json& event) {
  if (file_ < 0)
    return;
  const std::string line = event.dump() + '\n';
  errno = 0;
  if (host::WriteHostFile(file_, line.data(), static_cast<std::uint32_t>(line.size())) ==
      line.size()) {
    return;
  }
  failure_ = "the event log " + Printable(path_.string()) + " could not be written: " +
             (errno != 0 ? std::strerror(errno) : "the disk took no more");
  host::CloseHostFile(file_);
  file_ = -1;
}

void EventLog::Emit(const Json& event) {
  Json stamped;
  stamped["ev"] = event.at("ev");
  stamped["t"] = now_();
  for (const auto& [key, value] : event.items()) {
    if (key != "ev")
      stamped[key] = value;
  }
  if (!WellFormed(stamped))
    stamped = WithBytesEscaped(stamped);
  WriteLine(stamped);
  if (!keep_) {
    if (observer_)
      observer_(stamped);
    return;
  }
  events_.push_back(std::move(stamped));
  if (observer_)
    observer_(events_.back());
}

void EventLog::KeepEvents(bool keep) {
  keep_ = keep;
  if (!keep) {
    events_.clear();
    events_.shrink_to_fit();
  }
}

std::vector<Json> EventLog::OfKind(const std::string& ev) const {
  std::vector<Json> found;
  for (const auto& event : events_) {
    if (event["ev"] == ev)
      found.push_back(event);
  }
  return found;
}

}  // namespace host
