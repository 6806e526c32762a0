#include "platform/host/folder_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host_file_system.h"
#include "platform/host/lock_holder.h"

namespace host {

std::filesystem::path FolderOrParent(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = std::filesystem::absolute(folder, error);
  while (!std::filesystem::is_directory(path, error) && path.has_relative_path())
    path = path.parent_path();
  return path;
}

FolderLocks::~FolderLocks() {
  Drop();
}

void FolderLocks::Drop() {
  for (const int fd : held_)
    ::close(fd);
  held_.clear();
}

std::string FolderLocks::Take(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      Drop();
      return "cannot lock the folder " + folder.string() + ": " + why;
    }
    bool already = false;
    for (const int other : held_)
      already = already || IdentityOf(other) == IdentityOf(fd);
    if (already) {
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? LockHolderOf(fd) : "";
      ::close(fd);
      Drop();
      if (error != EWOULDBLOCK)
        return "cannot lock the folder " + folder.string() + ": " + std::strerror(error);
      return "the folder " + folder.string() + " is in use by another run" +
             (holder.empty() ? "" : " (" + holder + ")") +
             "; this one ends without touching anything";
    }
    held_.push_back(fd);
  }
  return {};
}

std::string FolderLocks::TakeMachineFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(folder, error);
  const bool dangling =
      std::filesystem::is_symlink(status) && !std::filesystem::exists(folder, error);
  if (std::filesystem::exists(status) && !dangling && !std::filesystem::is_directory(folder, error))
    return folder.string() + " is not a folder: a machine lives in a folder of its own";
  if (std::filesystem::is_directory(folder, error))
    return Take({folder});
  if (std::string refusal = Take({FolderOrParent(folder)}); !refusal.empty())
    return refusal;
  if (dangling)
    return {};  // the machine's own loading tells where it leads
  if (!std::filesystem::create_directories(folder, error) && error) {
    const std::string why = error.message();
    Drop();
    return "cannot make the folder " + folder.string() + ": " + why;
  }
  return Take({folder});
}

}  // namespace host
