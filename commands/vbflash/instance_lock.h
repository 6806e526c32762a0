// One vbflash at a time on a machine: an exclusive lock on a file in a folder of root's own,
// held for the run. Two programs writing to the same EEPROM, or both reprogramming the ROM
// base register of one adapter, would each undo the other's work.
//
// /run/lock is writable by every user, so the lock lives in /run/vbflash, made by the first
// run: a folder owned by this process's user (root) that nobody else may write, holding a
// regular file of that user that nobody else may open. Whatever else stands in either place
// (a link, a FIFO, a socket, a folder, a device, another user's file) is refused with a
// message, never followed, waited on or skipped.
#pragma once

#include <string>

namespace linuxpc {

class InstanceLock {
 public:
  explicit InstanceLock(std::string path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Outcome {
    kHeld,
    kTakenByAnother,  // problem() names the holder when the kernel tells
    kRefused,         // problem() says what stands in the lock's place
    kUnavailable,     // the folder above the lock's folder does not exist (no /run): no lock
  };
  // Takes the lock without waiting.
  Outcome Take();

  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }
  // The process that holds the lock taken by another (0: unknown), and whether it is stopped.
  int holderPid() const { return holderPid_; }
  bool holderStopped() const { return holderStopped_; }

 private:
  Outcome Refuse(const std::string& problem);

  std::string path_;
  std::string problem_;
  int holderPid_ = 0;
  bool holderStopped_ = false;
  int fd_ = -1;
};

// What a second vbflash says when another holds the lock: who, and for one that is stopped
// (a vbflash put in the background stops when it reads the terminal), what to do.
std::string LockTakenMessage(const InstanceLock& lock);

constexpr const char* kInstanceLockPath = "/run/vbflash/vbflash.lock";

}  // namespace linuxpc
