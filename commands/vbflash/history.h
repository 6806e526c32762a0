// The history of the programming runs: history.jsonl beside the archive folder, one JSON object
// a line for each card a run treated, only ever appended to and synced after each run. A last
// line that a power loss cut short is passed over on reading, and the next run begins its
// records on a line of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/event_log.h"

namespace linuxpc {

constexpr const char* kHistoryFileName = "history.jsonl";

class HistoryFile {
 public:
  HistoryFile() = default;
  ~HistoryFile();
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  // Opens, or makes with mode 0600, the history in folder by the rules for root's own files
  // (see host::OpenOwnFileToAppend), before the run touches a card. Empty, or why not.
  std::string Open(const std::filesystem::path& folder);
  bool open() const { return descriptor_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // The records in one write, synced. Empty, or why not.
  std::string Append(const std::vector<host::Json>& records) const;

 private:
  std::filesystem::path path_;
  int descriptor_ = -1;
};

struct HistoryRead {
  std::vector<host::Json> records;  // oldest first
  int unreadableLines = 0;          // lines not the last that hold no record
  std::string failure;              // why the file could not be read ("" also when it is missing)
};
// The history in folder; a missing file is an empty history.
HistoryRead ReadHistory(const std::filesystem::path& folder);

// A text field of a record, or "" when it has none (a record from the file may hold anything).
std::string RecordText(const host::Json& record, const char* key);

// The records as a table, one line each, newest last.
std::string HistoryTable(const std::vector<host::Json>& records);

}  // namespace linuxpc
