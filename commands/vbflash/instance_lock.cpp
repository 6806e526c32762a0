/*
 * Takes an exclusive flock on a file after checking the folder, then the file, and only then
 * trying the lock. The folder comes first because the checks on the file mean little if others
 * could swap what stands under its name. Each way out of Take after the file is open closes it,
 * except success, which stores it in fd_ and so holds the lock until the object is destroyed.
 * Refuse keeps the reason in problem_ for the caller to show.
 */
#include "commands/vbflash/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/lock_holder.h"

namespace linuxpc {
namespace {

constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOthersMayReach = S_IRWXG | S_IRWXO;

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return "a regular file";
}

// "/run/vbflash/vbflash.lock" gives "/run/vbflash", "/x" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0)
    ::close(fd_);  // closing the descriptor drops the lock; the file stays for the next run
}

InstanceLock::Outcome InstanceLock::Refuse(const std::string& problem) {
  problem_ = problem;
  return Outcome::kRefused;
}

InstanceLock::Outcome InstanceLock::Take() {
  const std::string folder = FolderOf(path_);
  // An existing entry is no error here, as the checks below judge whatever it is. Only the last
  // folder of the path is made, so ENOENT means that the one above it is missing.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    if (errno == ENOENT)
      return Outcome::kUnavailable;
    return Refuse("the lock folder " + folder + " cannot be made: " + std::strerror(errno));
  }
  struct stat place {};
  // lstat does not follow a link, so a link to a good folder is still seen as a link and refused.
  if (::lstat(folder.c_str(), &place) != 0)
    return Refuse("the lock folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(place.st_mode))
    return Refuse("the lock folder " + folder + " is " + KindOf(place.st_mode) + ", not a folder");
  if (place.st_uid != ::geteuid()) {
    return Refuse("the lock folder " + folder + " belongs to user " + std::to_string(place.st_uid) +
                  "; remove it and run again");
  }
  if ((place.st_mode & kOthersMayWrite) != 0) {
    char mode[8];
    // The mask drops the file type bits, leaving permissions such as 0777.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(place.st_mode & 07777));
    return Refuse("the lock folder " + folder + ": others may write in it (mode " + mode +
                  "); remove it and run again");
  }

  // No link is followed, and a FIFO opens without waiting for a writer.
  const int fd =
      ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    // errno is saved because the lstat below may overwrite it. That lstat only serves a clearer
    // message, such as naming a link that O_NOFOLLOW made the open fail on.
    const int error = errno;
    struct stat entry {};
    if (::lstat(path_.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
      return Refuse("the lock file " + path_ + " is " + KindOf(entry.st_mode) +
                    ", not a regular file");
    return Refuse("the lock file " + path_ + " cannot be opened: " + std::strerror(error));
  }
  struct stat file {};
  // fstat judges the file that was really opened, whatever its name stands for by now. A FIFO gets
  // this far, since O_NONBLOCK lets it open.
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return Refuse("the lock file " + path_ + " is " + KindOf(file.st_mode) +
                  ", not a regular file");
  }
  // A second name could stand for any file of the disk, whose mode the fchmod below would change.
  if (file.st_nlink > 1) {
    ::close(fd);
    return Refuse("the lock file " + path_ + " has more than one name; remove it and run again");
  }
  if (file.st_uid != ::geteuid()) {
    ::close(fd);
    return Refuse("the lock file " + path_ + " belongs to user " + std::to_string(file.st_uid) +
                  "; remove it and run again");
  }
  // Nobody else may open it, so nobody else can take the lock (a file of an earlier version
  // was readable by all).
  if ((file.st_mode & kOthersMayReach) != 0)
    ::fchmod(fd, 0600);
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. Any other error is
  // a refusal, not a sign of another run.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    problem_ = error == EWOULDBLOCK ? host::LockHolderOf(fd) : std::strerror(error);
    if (error == EWOULDBLOCK) {
      // The holder is looked up through fd, so this must come before the close. A pid of 0 means
      // unknown, and such a holder is never reported as stopped.
      holderPid_ = host::LockHolderPid(fd);
      holderStopped_ = holderPid_ > 0 && host::ProcessStopped(holderPid_);
    }
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::kTakenByAnother : Refuse(problem_);
  }
  // From here the lock lasts as long as this descriptor, which O_CLOEXEC keeps out of programs
  // started later.
  fd_ = fd;
  return Outcome::kHeld;
}

std::string LockTakenMessage(const InstanceLock& lock) {
  // With no holder known, the text in brackets begins at "holds" and still reads as a phrase.
  const std::string holder = lock.problem().empty() ? std::string() : lock.problem() + " ";
  if (lock.holderStopped()) {
    // Take sets holderStopped only for a pid above 0, so the kill commands below name a real
    // process.
    const std::string pid = std::to_string(lock.holderPid());
    return "vbflash: another vbflash is stopped while it holds the lock (" + holder + "holds " +
           lock.path() + "): one put in the background stops when it reads the terminal. " +
           "Bring it back with fg in the shell that started it, or end it with kill -CONT " + pid +
           " then kill " + pid + "; this one ends without touching anything";
  }
  return "vbflash: another vbflash is running (" + holder + "holds " + lock.path() +
         "); this one ends without touching anything";
}

}  // namespace linuxpc
