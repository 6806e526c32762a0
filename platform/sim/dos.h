// The simulated PC's DOS: the host's DOS file services over the current folder, with every
// service in the event log and injectable faults (failing opens, a disk that fills up).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "interface/platform.h"
#include "platform/host/dos_files.h"
#include "platform/sim/event_log.h"
#include "platform/sim/fault_notation.h"

namespace sim {

// The Nth open (open-read, open-write or create, counted from 1) of a name fails. The name
// matches the DOS name as given or its file-name part, without regard to case.
struct OpenFailure {
  std::string name;
  int nth = 1;  // 0: every open
  int opensSeen = 0;
};

struct DosFaults {
  // Bytes of file data the disk still takes; a write beyond them is cut short. Empty: no limit.
  std::optional<std::uint64_t> diskBytesLeft;
  std::vector<OpenFailure> openFailures;
};

class Dos final : private host::DosFileHooks {
 public:
  Dos(const std::filesystem::path& currentFolder, EventLog& events)
      : events_(events), files_(currentFolder, this) {}
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  platform::FileHandle OpenRead(const char* name) { return files_.OpenRead(name); }
  platform::FileHandle OpenWrite(const char* name) { return files_.OpenWrite(name); }
  platform::FileHandle Create(const char* name) { return files_.Create(name); }
  std::int32_t Read(platform::FileHandle file, void* buffer, std::uint32_t count) {
    return files_.Read(file, buffer, count);
  }
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::uint32_t count) {
    return files_.Write(file, buffer, count);
  }
  bool Close(platform::FileHandle file) { return files_.Close(file); }
  bool ClearReadOnly(const char* name) { return files_.ClearReadOnly(name); }
  bool Delete(const char* name) { return files_.Delete(name); }
  void DiskReset() { files_.DiskReset(); }
  bool SameFile(const char* first, const char* second) const {
    return files_.SameFile(first, second);
  }

  std::filesystem::path HostPath(const char* name) const { return files_.HostPath(name); }
  DosFaults& faults() { return faults_; }
  int openFileCount() const { return files_.openFileCount(); }

 private:
  // The hooks: the event log and the faults.
  bool RefusesOpen(const char* name) override;
  std::uint32_t WriteRoom(const std::string& name, std::uint32_t count) override;
  void Wrote(std::uint32_t bytes) override;
  void Served(const char* op, const std::string& name, bool ok) override;
  void Flushed() override;
  void EmitFault(FaultKind kind, const std::string& name);

  EventLog& events_;
  DosFaults faults_;
  host::DosFiles files_;  // last: its hooks reach the members above
};

}  // namespace sim
