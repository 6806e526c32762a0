#include "platform/sim/dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <system_error>

namespace sim {
namespace {

bool SameDosName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

// The file-name part of a DOS name: what follows the last separator or drive colon.
std::string_view FileNamePart(std::string_view name) {
  const auto cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// DOS has no owner permissions; a file without the owner's write bit is read-only to it. The
// bit is checked here rather than left to the host, which lets root write anything.
bool IsReadOnly(const std::filesystem::path& path) {
  std::error_code error;
  const auto perms = std::filesystem::status(path, error).permissions();
  return !error && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The entry of folder that is named part, when only the case differs.
std::filesystem::path MatchWithoutCase(const std::filesystem::path& folder,
                                       const std::string& part) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (SameDosName(entry, part))
      return it->path();
  }
  return folder / part;
}

}  // namespace

Dos::Dos(std::filesystem::path currentFolder, EventLog& events)
    : currentFolder_(std::filesystem::absolute(currentFolder)), events_(events) {}

Dos::~Dos() {
  for (auto& file : files_) {
    if (file.descriptor >= 0)
      ::close(file.descriptor);
  }
}

std::filesystem::path Dos::HostPath(const char* name) const {
  std::string text = name;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    text.erase(0, 2);
  }
  std::filesystem::path path = !text.empty() && text[0] == '/' ? "/" : currentFolder_;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      path = path.parent_path();
    } else if (Exists(path / part)) {
      path /= part;
    } else {
      path = MatchWithoutCase(path, part);
    }
  }
  return path;
}

platform::FileHandle Dos::OpenRead(const char* name) {
  return Open(name, OpenMode::kRead);
}
platform::FileHandle Dos::OpenWrite(const char* name) {
  return Open(name, OpenMode::kWrite);
}
platform::FileHandle Dos::Create(const char* name) {
  return Open(name, OpenMode::kCreate);
}

platform::FileHandle Dos::Open(const char* name, OpenMode mode) {
  static constexpr const char* kOps[] = {"open-read", "open-write", "create"};
  const char* op = kOps[static_cast<int>(mode)];
  if (OpenFaultFires(name)) {
    EmitFile(op, name, false);
    return platform::kNoFile;
  }
  const auto path = HostPath(name);
  const auto slot = std::find_if(std::begin(files_), std::end(files_),
                                 [](const OpenFile& file) { return file.descriptor < 0; });
  const bool writing = mode != OpenMode::kRead;
  if (slot == std::end(files_) || IsFolder(path) || (writing && IsReadOnly(path))) {
    EmitFile(op, name, false);
    return platform::kNoFile;
  }
  int flags = O_CLOEXEC;
  if (mode == OpenMode::kRead)
    flags |= O_RDONLY;
  if (mode == OpenMode::kWrite)
    flags |= O_WRONLY | O_CREAT;
  if (mode == OpenMode::kCreate)
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  const int descriptor = ::open(path.c_str(), flags, 0666);
  if (descriptor < 0) {
    EmitFile(op, name, false);
    return platform::kNoFile;
  }
  *slot = OpenFile{descriptor, name, writing};
  EmitFile(op, name, true);
  return kFirstFileHandle + static_cast<int>(slot - std::begin(files_));
}

Dos::OpenFile* Dos::Slot(platform::FileHandle file) {
  const int index = file - kFirstFileHandle;
  if (index < 0 || index >= kMaxOpenFiles || files_[index].descriptor < 0)
    return nullptr;
  return &files_[index];
}

int Dos::openFileCount() const {
  return static_cast<int>(std::count_if(std::begin(files_), std::end(files_),
                                        [](const OpenFile& file) { return file.descriptor >= 0; }));
}

std::int32_t Dos::Read(platform::FileHandle file, void* buffer, std::uint32_t count) {
  OpenFile* open = Slot(file);
  if (open == nullptr || open->writable)
    return -1;
  count = std::min<std::uint32_t>(count, INT32_MAX);
  auto* bytes = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(open->descriptor, bytes + done, count - done);
    if (got <= 0)
      break;
    done += static_cast<std::uint32_t>(got);
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t Dos::Write(platform::FileHandle file, const void* buffer, std::uint32_t count) {
  OpenFile* open = Slot(file);
  if (open == nullptr || !open->writable)
    return -1;
  std::uint32_t allowed = std::min<std::uint32_t>(count, INT32_MAX);
  if (faults_.diskBytesLeft && *faults_.diskBytesLeft < allowed) {
    allowed = static_cast<std::uint32_t>(*faults_.diskBytesLeft);
    EmitFault("disk-full", open->name);
  }
  const auto* bytes = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < allowed) {
    const ssize_t put = ::write(open->descriptor, bytes + done, allowed - done);
    if (put <= 0)
      break;
    done += static_cast<std::uint32_t>(put);
  }
  if (faults_.diskBytesLeft)
    *faults_.diskBytesLeft -= done;
  return static_cast<std::int32_t>(done);
}

bool Dos::Close(platform::FileHandle file) {
  OpenFile* open = Slot(file);
  if (open == nullptr) {
    EmitFile("close", "", false);
    return false;
  }
  const bool ok = ::close(open->descriptor) == 0;
  EmitFile("close", open->name, ok);
  *open = OpenFile{};
  return ok;
}

bool Dos::ClearReadOnly(const char* name) {
  const auto path = HostPath(name);
  std::error_code error;
  const bool ok = std::filesystem::is_regular_file(path, error);
  if (ok) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  }
  EmitFile("clear-attr", name, ok && !error);
  return ok && !error;
}

bool Dos::Delete(const char* name) {
  const auto path = HostPath(name);
  std::error_code error;
  // DOS refuses to delete a read-only file or a folder.
  bool ok = std::filesystem::is_regular_file(path, error) && !IsReadOnly(path);
  if (ok)
    ok = std::filesystem::remove(path, error) && !error;
  EmitFile("delete", name, ok);
  return ok;
}

void Dos::DiskReset() {
  for (const auto& file : files_) {
    if (file.descriptor >= 0 && file.writable)
      ::fsync(file.descriptor);
  }
  events_.Emit({{"ev", "flush"}});
}

bool Dos::OpenFaultFires(const char* name) {
  bool fires = false;
  for (auto& failure : faults_.openFailures) {
    if (!SameDosName(failure.name, name) && !SameDosName(failure.name, FileNamePart(name))) {
      continue;
    }
    if (++failure.opensSeen == failure.nth || failure.nth == 0) {
      EmitFault("open-fail", name);
      fires = true;
    }
  }
  return fires;
}

void Dos::EmitFile(const char* op, const std::string& name, bool ok) {
  events_.Emit({{"ev", "file"}, {"op", op}, {"name", name}, {"ok", ok}});
}

void Dos::EmitFault(const char* kind, const std::string& name) {
  events_.Emit({{"ev", "fault"}, {"kind", kind}, {"name", name}});
}

}  // namespace sim
