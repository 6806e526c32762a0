#include "platform/host/host_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace host {
namespace {

bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// By OpenMode.
constexpr int kOpenFlags[] = {
    O_CLOEXEC | O_RDONLY,
    O_CLOEXEC | O_WRONLY | O_CREAT,
    O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC,
};

}  // namespace

int OpenHostFile(const std::filesystem::path& path, OpenMode mode) {
  // The read-only bit is checked here rather than left to the host, which lets root write
  // anything.
  if (IsFolder(path) || (mode != OpenMode::kRead && IsReadOnly(path)))
    return -1;
  return ::open(path.c_str(), kOpenFlags[static_cast<int>(mode)], 0666);
}

std::uint32_t ReadHostFile(int descriptor, void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor, bytes + done, count - done);
    if (got <= 0)
      break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

std::uint32_t WriteHostFile(int descriptor, const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor, bytes + done, count - done);
    if (put <= 0)
      break;
    done += static_cast<std::uint32_t>(put);
  }
  return done;
}

bool CloseHostFile(int descriptor) {
  return ::close(descriptor) == 0;
}

void SyncHostFile(int descriptor) {
  ::fsync(descriptor);
}

bool EntryExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

bool IsReadOnly(const std::filesystem::path& path) {
  std::error_code error;
  const auto perms = std::filesystem::status(path, error).permissions();
  return !error && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

bool ClearReadOnlyOf(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, error);
  return !error;
}

bool DeleteRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || IsReadOnly(path))
    return false;
  return std::filesystem::remove(path, error) && !error;
}

}  // namespace host
