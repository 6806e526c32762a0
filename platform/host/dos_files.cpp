#include "platform/host/dos_files.h"

#include <algorithm>
#include <climits>

#include "platform/host/dos_names.h"
#include "platform/host/same_file.h"

namespace host {

DosFiles::DosFiles(const std::filesystem::path& currentFolder, DosFileHooks* hooks)
    : currentFolder_(std::filesystem::absolute(currentFolder)),
      hooks_(hooks != nullptr ? hooks : &defaultHooks_) {}

DosFiles::~DosFiles() {
  for (auto& file : files_) {
    if (file.descriptor >= 0)
      CloseHostFile(file.descriptor);
  }
}

std::filesystem::path DosFiles::HostPath(const char* name) const {
  return HostPathOf(currentFolder_, name);
}

platform::FileHandle DosFiles::OpenRead(const char* name) {
  return Open(name, OpenMode::kRead);
}
platform::FileHandle DosFiles::OpenWrite(const char* name) {
  return Open(name, OpenMode::kWrite);
}
platform::FileHandle DosFiles::Create(const char* name) {
  return Open(name, OpenMode::kCreate);
}

platform::FileHandle DosFiles::Open(const char* name, OpenMode mode) {
  static constexpr const char* kOps[] = {"open-read", "open-write", "create"};
  const char* op = kOps[static_cast<int>(mode)];
  if (hooks_->RefusesOpen(name)) {
    hooks_->Served(op, name, false);
    return platform::kNoFile;
  }
  const auto slot = std::find_if(std::begin(files_), std::end(files_),
                                 [](const OpenFile& file) { return file.descriptor < 0; });
  const int descriptor = slot == std::end(files_) ? -1 : OpenHostFile(HostPath(name), mode);
  if (descriptor < 0) {
    hooks_->Served(op, name, false);
    return platform::kNoFile;
  }
  *slot = OpenFile{descriptor, name, mode != OpenMode::kRead};
  hooks_->Served(op, name, true);
  return kFirstFileHandle + static_cast<int>(slot - std::begin(files_));
}

DosFiles::OpenFile* DosFiles::Slot(platform::FileHandle file) {
  const int index = file - kFirstFileHandle;
  if (index < 0 || index >= kMaxOpenFiles || files_[index].descriptor < 0)
    return nullptr;
  return &files_[index];
}

int DosFiles::openFileCount() const {
  return static_cast<int>(std::count_if(std::begin(files_), std::end(files_),
                                        [](const OpenFile& file) { return file.descriptor >= 0; }));
}

std::int32_t DosFiles::Read(platform::FileHandle file, void* buffer, std::uint32_t count) {
  OpenFile* open = Slot(file);
  if (open == nullptr || open->writable)
    return -1;
  count = std::min<std::uint32_t>(count, INT32_MAX);
  return static_cast<std::int32_t>(ReadHostFile(open->descriptor, buffer, count));
}

std::int32_t DosFiles::Write(platform::FileHandle file, const void* buffer, std::uint32_t count) {
  OpenFile* open = Slot(file);
  if (open == nullptr || !open->writable)
    return -1;
  const std::uint32_t allowed =
      hooks_->WriteRoom(open->name, std::min<std::uint32_t>(count, INT32_MAX));
  const std::uint32_t done = WriteHostFile(open->descriptor, buffer, allowed);
  hooks_->Wrote(done);
  return static_cast<std::int32_t>(done);
}

bool DosFiles::Close(platform::FileHandle file) {
  OpenFile* open = Slot(file);
  if (open == nullptr) {
    hooks_->Served("close", "", false);
    return false;
  }
  const bool ok = CloseHostFile(open->descriptor);
  hooks_->Served("close", open->name, ok);
  *open = OpenFile{};
  return ok;
}

bool DosFiles::ClearReadOnly(const char* name) {
  const bool ok = ClearReadOnlyOf(HostPath(name));
  hooks_->Served("clear-attr", name, ok);
  return ok;
}

bool DosFiles::Delete(const char* name) {
  const bool ok = DeleteRegularFile(HostPath(name));
  hooks_->Served("delete", name, ok);
  return ok;
}

void DosFiles::DiskReset() {
  for (const auto& file : files_) {
    if (file.descriptor >= 0 && file.writable)
      SyncHostFile(file.descriptor);
  }
  hooks_->Flushed();
}

bool DosFiles::SameFile(const char* first, const char* second) const {
  return host::SameFile(HostPath(first), HostPath(second));
}

}  // namespace host
