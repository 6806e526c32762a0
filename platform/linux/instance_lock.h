// One vbflash at a time on a machine: an exclusive lock on a file in /run/lock, held for the
// run. Two programs writing to the same EEPROM, or both reprogramming the ROM base register of
// one adapter, would each undo the other's work.
#pragma once

#include <string>

namespace linuxpc {

class InstanceLock {
 public:
  explicit InstanceLock(std::string path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Outcome { kHeld, kTakenByAnother, kUnavailable };
  // Takes the lock without waiting. kUnavailable: the lock file cannot be opened at all (no
  // /run/lock); the run goes on without it.
  Outcome Take();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

constexpr const char* kInstanceLockPath = "/run/lock/vbflash.lock";

}  // namespace linuxpc
