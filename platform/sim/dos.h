// DOS file services over a host folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/platform.h"
#include "platform/sim/event_log.h"

namespace sim {

class Dos {
 public:
  Dos(std::filesystem::path currentFolder, EventLog& events);
  ~Dos();

  platform::FileHandle OpenRead(const char* name);
  platform::FileHandle OpenWrite(const char* name);
  platform::FileHandle Create(const char* name);
  std::int32_t Read(platform::FileHandle file, void* buffer, std::uint32_t count);
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::uint32_t count);
  bool Close(platform::FileHandle file);
  bool ClearReadOnly(const char* name);
  bool Delete(const char* name);
  void DiskReset();

  // The host path a DOS name stands for.
  std::filesystem::path HostPath(const char* name) const;

 private:
  std::filesystem::path currentFolder_;
  EventLog& events_;
};

}  // namespace sim
