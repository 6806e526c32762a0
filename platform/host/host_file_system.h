// Every call the DOS file services make on the host's file system. The rules on what such a
// call may follow and how long it may wait live here, in one place, for both platforms.
#pragma once

#include <cstdint>
#include <filesystem>

namespace host {

enum class OpenMode {
  kRead,
  kWrite,   // created when missing; an existing file is written over from its start
  kCreate,  // created, or truncated when it exists
};

// A host descriptor for path, or -1. A folder is never opened, and a read-only file (see
// IsReadOnly) is never opened for writing.
int OpenHostFile(const std::filesystem::path& path, OpenMode mode);
// Both transfer until count bytes are done or the host stops short; they return the bytes done.
std::uint32_t ReadHostFile(int descriptor, void* buffer, std::uint32_t count);
std::uint32_t WriteHostFile(int descriptor, const void* buffer, std::uint32_t count);
bool CloseHostFile(int descriptor);
void SyncHostFile(int descriptor);

// Whether anything, even a dangling link, has that name.
bool EntryExists(const std::filesystem::path& path);
// DOS has no owner permissions; a file without the owner's write bit is read-only to it.
bool IsReadOnly(const std::filesystem::path& path);
// Gives a regular file the owner's write bit; false for anything else or when the host refuses.
bool ClearReadOnlyOf(const std::filesystem::path& path);
// Deletes a regular file that is not read-only, as DOS does; false for anything else.
bool DeleteRegularFile(const std::filesystem::path& path);

}  // namespace host
