#include "platform/host/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// Never blocks on a FIFO or a device that waits for a partner, and never makes a terminal the
// process's controlling one.
constexpr int kCommonFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// By OpenMode. Truncation is never asked of open: it happens on the descriptor once the file
// has been checked.
constexpr int kOpenFlags[] = {
    kCommonFlags | O_RDONLY,
    kCommonFlags | O_WRONLY | O_CREAT | O_NOFOLLOW,
    kCommonFlags | O_WRONLY | O_CREAT | O_NOFOLLOW,
};

bool OwnerMayWrite(const struct stat& status) {
  return (status.st_mode & S_IWUSR) != 0;
}

// A file that a write may reach: regular, with one name (a hard link could stand for any file
// on the disk) and not read-only. Root may write anything, so the bit is checked here.
bool Writable(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink <= 1 && OwnerMayWrite(status);
}

// What is there before it is opened: a device or FIFO is not opened at all, as opening some
// devices already acts on them.
bool RefusedBeforeOpening(const std::filesystem::path& path, OpenMode mode) {
  struct stat status {};
  const int found =
      mode == OpenMode::kRead ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (found != 0)
    return mode == OpenMode::kRead || errno != ENOENT;
  return mode == OpenMode::kRead ? !S_ISREG(status.st_mode) : !Writable(status);
}

int CloseAndFail(int descriptor) {
  ::close(descriptor);
  return -1;
}

std::string Failure(const std::filesystem::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

std::string SystemFailure(const std::filesystem::path& path, const std::string& what) {
  return Failure(path, what + ": " + std::strerror(errno));
}

std::string KindOf(const struct stat& status) {
  if (S_ISDIR(status.st_mode))
    return "a folder";
  if (S_ISFIFO(status.st_mode))
    return "a FIFO";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
    return "a device";
  if (S_ISLNK(status.st_mode))
    return "a symbolic link";
  if (S_ISSOCK(status.st_mode))
    return "a socket";
  return "not a regular file";
}

bool SyncFolder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return synced;
}

// A new file's name for the moment before it takes its place: of a fixed length, whatever the
// length of the name it will take (a name of NAME_MAX bytes has no room for more), and
// starting with ".vbflash-new." followed by six characters, which a user does not pick.
std::string TemporaryName() {
  return ".vbflash-new.XXXXXX";
}

// A new file in folder that no name reaches yet, so that a kill before it is put in place
// leaves nothing behind; on a file system that has no such files, one created exclusively
// under TemporaryName(), with that name in temporary.
int CreateNewFile(const std::filesystem::path& folder, std::string& temporary) {
  temporary.clear();
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return unnamed;
  std::string pattern = (folder / TemporaryName()).string();
  const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor >= 0)
    temporary = pattern;
  return descriptor;
}

// Others than the owner may change what the folder or file holds.
bool OthersMayWrite(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What is wrong with an entry that should be this user's own: "" when nothing.
std::string NotOwn(const struct stat& status) {
  if (status.st_uid != ::geteuid())
    return "belongs to user " + std::to_string(status.st_uid);
  if (OthersMayWrite(status))
    return "others may write in it";
  return {};
}

// Gives the unnamed file of descriptor the name path; fails with EEXIST when path exists.
bool LinkUnnamed(int descriptor, const std::filesystem::path& path) {
  if (::linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
    return true;
  if (errno == EEXIST)
    return false;
  // Without the right to link by descriptor: through its name in /proc, where there is one.
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A name in folder that nothing has, for a link made just before a rename.
std::string FreeTemporaryIn(const std::filesystem::path& folder, unsigned attempt) {
  std::string name = TemporaryName();
  unsigned long long seed =
      (static_cast<unsigned long long>(::getpid()) << 20) ^ (attempt * 0x9E3779B97F4A7C15ULL) ^
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&name));
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t at = name.size() - 6; at < name.size(); ++at) {
    name[at] = kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  return (folder / name).string();
}

}  // namespace

int OpenHostFile(const std::filesystem::path& path, OpenMode mode) {
  if (RefusedBeforeOpening(path, mode))
    return -1;
  const int descriptor = ::open(path.c_str(), kOpenFlags[static_cast<int>(mode)], 0666);
  if (descriptor < 0)
    return -1;
  // The checks again on what was opened: the name may have changed since.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    return CloseAndFail(descriptor);
  if (mode == OpenMode::kRead ? !S_ISREG(status.st_mode) : !Writable(status))
    return CloseAndFail(descriptor);
  if (mode == OpenMode::kCreate && ::ftruncate(descriptor, 0) != 0)
    return CloseAndFail(descriptor);
  return descriptor;
}

std::uint32_t ReadHostFile(int descriptor, void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor, bytes + done, count - done);
    if (got < 0 && errno == EINTR)
      continue;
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
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      break;
    done += static_cast<std::uint32_t>(put);
  }
  return done;
}

bool TruncateHostFile(int descriptor) {
  return ::ftruncate(descriptor, 0) == 0;
}

bool CloseHostFile(int descriptor) {
  return ::close(descriptor) == 0;
}

bool SyncHostFile(int descriptor) {
  return ::fsync(descriptor) == 0;
}

bool EntryExists(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool ClearReadOnlyOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  const int descriptor = ::open(path.c_str(), kCommonFlags | O_RDONLY | O_NOFOLLOW);
  if (descriptor < 0)
    return false;
  const bool cleared = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                       status.st_nlink <= 1 &&
                       ::fchmod(descriptor, (status.st_mode & 07777) | S_IWUSR) == 0;
  ::close(descriptor);
  return cleared;
}

bool DeleteRegularFile(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !OwnerMayWrite(status))
    return false;
  // unlink removes the name only, whatever it has become meanwhile: it never follows a link.
  return ::unlink(path.c_str()) == 0;
}

std::optional<FileIdentity> IdentityOf(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                            bool followLinks, std::vector<std::uint8_t>& bytes) {
  struct stat status {};
  const int found = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (found != 0)
    return SystemFailure(path, "cannot read");
  if (!S_ISREG(status.st_mode))
    return Failure(path, "is " + KindOf(status) + ", not a regular file");
  const int descriptor =
      ::open(path.c_str(), kCommonFlags | O_RDONLY | (followLinks ? 0 : O_NOFOLLOW));
  if (descriptor < 0)
    return SystemFailure(path, "cannot read");
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Failure(path, "is " + KindOf(status) + ", not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    ::close(descriptor);
    return Failure(path, "holds " + std::to_string(status.st_size) + " bytes, more than the " +
                             std::to_string(limit) + " it may");
  }
  // One byte more than the size says, so that a file that grew meanwhile is noticed.
  bytes.assign(static_cast<std::size_t>(status.st_size) + 1, 0);
  const std::uint32_t got =
      ReadHostFile(descriptor, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ::close(descriptor);
  if (got != status.st_size)
    return Failure(path, "changed while it was read");
  bytes.resize(got);
  return {};
}

std::string PutFileWhole(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::uint8_t>& bytes, bool replace,
                         bool onlyOverRegular) {
  const std::filesystem::path path = folder / name;
  if (!replace && EntryExists(path))
    return {};
  std::string temporary;
  const int descriptor = CreateNewFile(folder, temporary);
  if (descriptor < 0)
    return SystemFailure(path, "cannot create a new file beside");
  // The file keeps the permissions of the one it replaces; a new one gets the usual ones.
  struct stat old {};
  const mode_t mode =
      ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0644;
  const bool written = WriteHostFile(descriptor, bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())) == bytes.size() &&
                       ::fchmod(descriptor, mode) == 0 && ::fsync(descriptor) == 0;
  int savedError = errno;
  if (!written) {
    ::close(descriptor);
    if (!temporary.empty())
      ::unlink(temporary.c_str());
    errno = savedError;
    return SystemFailure(path, "cannot write");
  }
  if (temporary.empty() && !replace) {
    // Put in place only where nothing is: a link never replaces an entry.
    const bool linked = LinkUnnamed(descriptor, path);
    savedError = errno;
    ::close(descriptor);
    if (!linked && savedError == EEXIST)
      return {};
    if (!linked) {
      errno = savedError;
      return SystemFailure(path, "cannot create");
    }
    if (!SyncFolder(folder))
      return SystemFailure(folder, "cannot sync the folder of " + name);
    return {};
  }
  if (temporary.empty()) {
    // A name for the instant between the link and the rename, which takes it away again.
    for (unsigned attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
      std::string candidate = FreeTemporaryIn(folder, attempt);
      if (LinkUnnamed(descriptor, candidate))
        temporary = std::move(candidate);
      else if (errno != EEXIST)
        break;
    }
    savedError = errno;
    if (temporary.empty()) {
      ::close(descriptor);
      errno = savedError;
      return SystemFailure(path, "cannot create a new file beside");
    }
  }
  if (!CloseHostFile(descriptor)) {
    savedError = errno;
    ::unlink(temporary.c_str());
    errno = savedError;
    return SystemFailure(path, "cannot write");
  }
  struct stat there {};
  if (onlyOverRegular && ::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) &&
      !S_ISLNK(there.st_mode)) {
    ::unlink(temporary.c_str());
    return Failure(path, "is " + KindOf(there) + ", not a regular file: nothing replaced");
  }
  const int renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                                  replace ? 0u : static_cast<unsigned>(RENAME_NOREPLACE));
  if (renamed != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    if (!replace && renameError == EEXIST)
      return {};
    errno = renameError;
    return SystemFailure(path, "cannot replace");
  }
  if (!SyncFolder(folder))
    return SystemFailure(folder, "cannot sync the folder of " + name);
  return {};
}

std::string CheckFolderWritable(const std::filesystem::path& folder) {
  std::string temporary;
  const int descriptor = CreateNewFile(folder, temporary);
  if (descriptor < 0)
    return SystemFailure(folder, "cannot write in the folder");
  ::close(descriptor);
  if (!temporary.empty())
    ::unlink(temporary.c_str());
  return {};
}

}  // namespace host

namespace host {

std::string OpenOwnFolder(const std::filesystem::path& folder, bool make, int& descriptor) {
  descriptor = -1;
  if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return SystemFailure(folder, "cannot make the folder");
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0)
    return SystemFailure(folder, "cannot open the folder");
  if (!S_ISDIR(status.st_mode))
    return Failure(
        folder, "is " + (S_ISREG(status.st_mode) ? "a file" : KindOf(status)) + ", not a folder");
  const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0)
    return SystemFailure(folder, "cannot open the folder");
  // The checks again on what was opened: the name may have changed since.
  std::string wrong;
  if (::fstat(opened, &status) != 0 || !S_ISDIR(status.st_mode))
    wrong = "is not a folder";
  else
    wrong = NotOwn(status);
  if (!wrong.empty()) {
    ::close(opened);
    return Failure(folder, wrong);
  }
  descriptor = opened;
  return {};
}

std::vector<std::string> FolderEntries(int folder) {
  std::vector<std::string> names;
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0)
    return names;
  DIR* entries = ::fdopendir(copy);
  if (entries == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(entries);
  return names;
}

std::string PutNewFileAt(int folder, const std::filesystem::path& shownFolder,
                         const std::string& name, const std::vector<std::uint8_t>& bytes,
                         unsigned mode) {
  const std::filesystem::path path = shownFolder / name;
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
    return Failure(path, "exists");
  // A file no name reaches until it is whole, linked into place where nothing is; nothing
  // else in the folder is ever removed. Where the file system has no such files, one made
  // exclusively under the fixed-length temporary name, renamed without replacing.
  std::string temporary;
  int descriptor = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    for (unsigned attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
      temporary = FreeTemporaryIn("", attempt);
      descriptor = ::openat(folder, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (descriptor < 0 && errno != EEXIST)
        break;
    }
  }
  if (descriptor < 0)
    return SystemFailure(path, "cannot create a new file beside");
  errno = 0;
  const bool written = WriteHostFile(descriptor, bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())) == bytes.size() &&
                       ::fchmod(descriptor, static_cast<mode_t>(mode)) == 0 &&
                       ::fsync(descriptor) == 0;
  // A write that stops short without an error: the disk took no more.
  const int savedError = errno != 0 ? errno : ENOSPC;
  if (!written) {
    ::close(descriptor);
    if (!temporary.empty())
      ::unlinkat(folder, temporary.c_str(), 0);
    errno = savedError;
    return SystemFailure(path, "cannot write");
  }
  if (temporary.empty()) {
    bool linked = ::linkat(descriptor, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
    if (!linked && errno != EEXIST) {
      // Without the right to link by descriptor: through its name in /proc.
      const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
      linked = ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    const int linkError = errno;
    ::close(descriptor);
    if (!linked) {
      errno = linkError;
      return linkError == EEXIST ? Failure(path, "exists") : SystemFailure(path, "cannot create");
    }
  } else {
    if (!CloseHostFile(descriptor)) {
      const int closeError = errno;
      ::unlinkat(folder, temporary.c_str(), 0);
      errno = closeError;
      return SystemFailure(path, "cannot write");
    }
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
      const int renameError = errno;
      ::unlinkat(folder, temporary.c_str(), 0);
      errno = renameError;
      return renameError == EEXIST ? Failure(path, "exists") : SystemFailure(path, "cannot rename");
    }
  }
  if (::fsync(folder) != 0)
    return SystemFailure(shownFolder, "cannot sync the folder of " + name);
  return {};
}

std::string ReadOwnFileAt(int folder, const std::filesystem::path& shownFolder,
                          const std::string& name, std::uint64_t limit,
                          std::vector<std::uint8_t>& bytes, int* kept) {
  const std::filesystem::path path = shownFolder / name;
  bytes.clear();
  if (kept != nullptr)
    *kept = -1;
  // What is there before it is opened: a device or FIFO is not opened at all.
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return SystemFailure(path, "cannot read");
  if (!S_ISREG(status.st_mode))
    return Failure(path, "is " + KindOf(status) + ", not a regular file");
  const int descriptor = ::openat(folder, name.c_str(), kCommonFlags | O_RDONLY | O_NOFOLLOW);
  if (descriptor < 0)
    return SystemFailure(path, "cannot read");
  std::string wrong;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    wrong = "is " + KindOf(status) + ", not a regular file";
  else if (!NotOwn(status).empty())
    wrong = NotOwn(status);
  else if (static_cast<std::uint64_t>(status.st_size) > limit)
    wrong = "holds " + std::to_string(status.st_size) + " bytes, more than the " +
            std::to_string(limit) + " it may";
  if (!wrong.empty()) {
    ::close(descriptor);
    return Failure(path, wrong);
  }
  // One byte more than the size says, so that a file that grew meanwhile is noticed.
  bytes.assign(static_cast<std::size_t>(status.st_size) + 1, 0);
  const std::uint32_t got =
      ReadHostFile(descriptor, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (got != status.st_size) {
    ::close(descriptor);
    bytes.clear();
    return Failure(path, "changed while it was read");
  }
  bytes.resize(got);
  if (kept != nullptr)
    *kept = descriptor;
  else
    ::close(descriptor);
  return {};
}

std::string OpenOwnFileToAppend(int folder, const std::filesystem::path& shownFolder,
                                const std::string& name, int& descriptor) {
  const std::filesystem::path path = shownFolder / name;
  descriptor = -1;
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(status.st_mode)) {
    return Failure(path, "is " + KindOf(status) + ", not a regular file");
  }
  const int opened =
      ::openat(folder, name.c_str(), kCommonFlags | O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (opened < 0)
    return SystemFailure(path, "cannot open to append");
  std::string wrong;
  if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode))
    wrong = "is not a regular file";
  else if (status.st_nlink > 1)
    wrong = "has another name (a hard link)";
  else if (!OwnerMayWrite(status))
    wrong = "is read-only";
  else
    wrong = NotOwn(status);
  if (!wrong.empty()) {
    ::close(opened);
    return Failure(path, wrong);
  }
  descriptor = opened;
  return {};
}

}  // namespace host
