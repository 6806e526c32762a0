// DOS file services over a host folder: DOS names mapped onto host paths, small integer
// handles, the read-only attribute as the owner's write permission, and injectable faults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/event_log.h"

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

class Dos {
 public:
  Dos(std::filesystem::path currentFolder, EventLog& events);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  platform::FileHandle OpenRead(const char* name);
  platform::FileHandle OpenWrite(const char* name);
  platform::FileHandle Create(const char* name);
  std::int32_t Read(platform::FileHandle file, void* buffer, std::uint32_t count);
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::uint32_t count);
  bool Close(platform::FileHandle file);
  bool ClearReadOnly(const char* name);
  bool Delete(const char* name);
  void DiskReset();

  // The host path a DOS name stands for: backslashes are separators, a drive letter is dropped,
  // and each part that does not exist as spelt is matched against the folder without regard to
  // case, as DOS names are.
  std::filesystem::path HostPath(const char* name) const;

  DosFaults& faults() { return faults_; }
  int openFileCount() const;

  // DOS keeps handles 0 to 4 for its standard devices; files get the next ones.
  static constexpr platform::FileHandle kFirstFileHandle = 5;
  static constexpr int kMaxOpenFiles = 20;

 private:
  enum class OpenMode { kRead, kWrite, kCreate };
  struct OpenFile {
    int descriptor = -1;  // host descriptor; -1 for a free slot
    std::string name;
    bool writable = false;
  };

  platform::FileHandle Open(const char* name, OpenMode mode);
  OpenFile* Slot(platform::FileHandle file);
  bool OpenFaultFires(const char* name);
  void EmitFile(const char* op, const std::string& name, bool ok);
  void EmitFault(const char* kind, const std::string& name);

  std::filesystem::path currentFolder_;
  EventLog& events_;
  DosFaults faults_;
  OpenFile files_[kMaxOpenFiles];
};

}  // namespace sim
