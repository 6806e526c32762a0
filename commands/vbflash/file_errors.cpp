/*
 * Turns failed opens and short writes into lines of the form "NAME: REASON" that wait until they
 * are taken. The file layer calls Served after an operation, and WriteRoom and Wrote around a
 * write; each leaves its failures to Add, and TakeLines later hands them out. The reasons come
 * from errno and from a fresh look at what the name stands for.
 */
#include "commands/vbflash/file_errors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/backup_name.h"
#include "platform/host/dos_names.h"
#include "platform/host/host_file_system.h"

namespace linuxpc {
namespace {

constexpr std::uint64_t kImageBytes = 131072;

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link, which vbflash never writes through";
  if (S_ISDIR(mode))
    return "a folder";
  return "not a regular file";
}

// 131072 as 131,072.
std::string WithThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Goes from the right, so an insertion does not shift the places still to come: 1234567 becomes
  // 1234,567 and then 1,234,567. The size is made signed so that a number under three digits gives
  // a negative start and no comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

}  // namespace

std::string WhyNotOpened(const std::filesystem::path& path, bool forWriting, int openError) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return std::strerror(errno);
  // A read follows a link to a regular file; a write never does.
  if (!forWriting && S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) != 0)
    return std::strerror(errno);
  if (!S_ISREG(status.st_mode))
    return "is " + KindOf(status.st_mode);
  if (forWriting && (status.st_mode & S_IWUSR) == 0)
    return "is read-only";
  if (forWriting && status.st_nlink > 1)
    return "has more than one name, which vbflash never writes through";
  // Reached when nothing about the file itself explains the failure, so the error saved from the
  // open is all there is to tell.
  return std::strerror(openError);
}

std::string ImageSizeLine(const std::filesystem::path& path, const std::string& name) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return {};
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size == kImageBytes)
    return {};
  return name + ": " + WithThousands(size) + " bytes, " +
         (size < kImageBytes ? "short of" : "more than") + " the " + WithThousands(kImageBytes) +
         " bytes of a BIOS image";
}

void FileErrors::Add(const std::string& line, bool lookedFor) {
  // A repeated line is dropped even when it was already said, and the first one's lookedFor stays.
  const bool known = std::any_of(lines_.begin(), lines_.end(),
                                 [&](const Line& kept) { return kept.text == line; });
  if (!known)
    lines_.push_back({line, lookedFor});
}

std::vector<std::string> FileErrors::TakeLines(bool backupNeeded) {
  std::vector<std::string> texts;
  for (auto& line : lines_) {
    // A missing backup's line is passed over but not marked as said, so a later call with
    // backupNeeded can still give it.
    if (!line.said && (backupNeeded || !line.lookedFor)) {
      texts.push_back(line.text);
      line.said = true;
    }
  }
  return texts;
}

void FileErrors::Served(const char* op, const std::string& name, bool ok) {
  // Saved before anything else, because writing the log or looking at the file may change errno.
  const int openError = errno;
  if (log_ != nullptr)
    log_->File(op, name, ok);
  if (ok)
    return;
  const std::string kind = op;
  if (kind != "open-read" && kind != "open-write" && kind != "create")
    return;
  const auto path = host::HostPathOf(currentFolder_, name.c_str());
  // Only a backup that is absent counts as merely looked for. One that exists but cannot be opened
  // is an error to be told in any case.
  const bool lookedFor = kind == "open-read" && host::SameDosName(name, image::kBackupFileName) &&
                         !host::EntryExists(path);
  Add(name + ": " + WhyNotOpened(path, kind != "open-read", openError), lookedFor);
}

std::uint32_t FileErrors::WriteRoom(const std::string& name, std::uint32_t count) {
  // The name and the count are kept for Wrote, which is told only how many bytes went out. The
  // count is returned unchanged, so no write is shortened here.
  writing_ = name;
  asked_ = count;
  errno = 0;  // a short write that sets none is a full disk
  return count;
}

void FileErrors::Wrote(std::uint32_t bytes) {
  // With 512 bytes asked for, 200 written and errno still 0, the reason given is that of ENOSPC.
  if (bytes < asked_)
    Add(writing_ + ": cannot write: " + std::strerror(errno != 0 ? errno : ENOSPC));
}

}  // namespace linuxpc
