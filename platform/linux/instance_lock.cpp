#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace linuxpc {

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0)
    ::close(fd_);  // closing the descriptor drops the lock; the file stays for the next run
}

InstanceLock::Outcome InstanceLock::Take() {
  // The folder is writable by root only on a normal system; a link planted there is still not
  // followed, and nothing is ever written into the file.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return Outcome::kUnavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::kTakenByAnother : Outcome::kUnavailable;
  }
  fd_ = fd;
  return Outcome::kHeld;
}

}  // namespace linuxpc
