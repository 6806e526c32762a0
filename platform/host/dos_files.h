// DOS file services over a host folder: DOS names mapped onto host paths, small integer
// handles, and the read-only attribute as the owner's write permission. A platform that wants
// to watch or bend the services (the simulator logs them and injects faults) gives hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "interface/platform.h"
#include "platform/host/host_file_system.h"

namespace host {

class DosFileHooks {
 public:
  virtual ~DosFileHooks() = default;
  // Asked first on every open; true makes it fail.
  virtual bool RefusesOpen(const char* /*name*/) { return false; }
  // How many of count bytes a write to the file opened as name may put on the disk.
  virtual std::uint32_t WriteRoom(const std::string& /*name*/, std::uint32_t count) {
    return count;
  }
  virtual void Wrote(std::uint32_t /*bytes*/) {}
  // After each open, close, attribute change and delete, with its outcome. op is one of
  // "open-read", "open-write", "create", "close", "clear-attr", "delete".
  virtual void Served(const char* /*op*/, const std::string& /*name*/, bool /*ok*/) {}
  // After a disk reset has written out every file open for writing.
  virtual void Flushed() {}
};

class DosFiles {
 public:
  // hooks may be null; they must outlive the object, or be replaced before they end.
  DosFiles(const std::filesystem::path& currentFolder, DosFileHooks* hooks);
  void SetHooks(DosFileHooks* hooks) { hooks_ = hooks != nullptr ? hooks : &defaultHooks_; }
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  platform::FileHandle OpenRead(const char* name);
  platform::FileHandle OpenWrite(const char* name);
  platform::FileHandle Create(const char* name);
  std::int32_t Read(platform::FileHandle file, void* buffer, std::uint32_t count);
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::uint32_t count);
  bool Close(platform::FileHandle file);
  bool ClearReadOnly(const char* name);
  bool Delete(const char* name);
  void DiskReset();
  // Whether both names reach one host file (see host::SameFile).
  bool SameFile(const char* first, const char* second) const;

  // The host path a DOS name stands for (see HostPathOf).
  std::filesystem::path HostPath(const char* name) const;
  int openFileCount() const;

  // DOS keeps handles 0 to 4 for its standard devices; files get the next ones.
  static constexpr platform::FileHandle kFirstFileHandle = 5;
  static constexpr int kMaxOpenFiles = 20;

 private:
  struct OpenFile {
    int descriptor = -1;  // host descriptor; -1 for a free slot
    std::string name;
    bool writable = false;
  };

  platform::FileHandle Open(const char* name, OpenMode mode);
  OpenFile* Slot(platform::FileHandle file);

  std::filesystem::path currentFolder_;
  DosFileHooks defaultHooks_;
  DosFileHooks* hooks_;
  OpenFile files_[kMaxOpenFiles];
};

}  // namespace host
